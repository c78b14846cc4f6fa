/*
 * Checks that openInShell passes its target unchanged to the opener installed with setShellOpener,
 * then installs an empty opener again.
 */
#include "common/shell_open.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellOpen, GoesThroughTheReplaceableOpener) {
    Text opened;
    setShellOpener([&opened](const Text& target) { opened = target; });
    openInShell("http://blog.example/");
    setShellOpener({});
    EXPECT_EQ(opened, "http://blog.example/");
}

} // namespace
