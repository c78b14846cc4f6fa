/*
 * Checks settingsFileText, which reads one key's value from the text of an INI file written in
 * Qt's settings format. It looks only in the named section, takes the last assignment of the key
 * there, and undoes quoting and escapes.
 */
#include "common/saved_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Values as Qt's settings class writes them into an INI file, and what it reads back from them.
TEST(SavedSettings, ValuesReadAsQtWritesThem) {
    // A quoted value keeps inner spaces and the characters ; , and =, a leading @@ becomes @, and
    // a \x escape comes back as UTF-8 bytes. An @ByteArray value, an unquoted comma list or an
    // absent key gives nullopt.
    const struct {
        const char* line;
        std::optional<std::string> value;
    } cases[] = {
        {"proxy=http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"proxy = socks5h://host ", "socks5h://host"},
        {"proxy=\"http://u:p;w,x=y@h:3128\"", "http://u:p;w,x=y@h:3128"},
        {"proxy=a\\\\b\\\"c", "a\\b\"c"},
        {"proxy=\" padded \"", " padded "},
        {"proxy=@@at", "@at"},
        {"proxy=tab\\there", "tab\there"},
        {"proxy=\\x4e2d", "\xE4\xB8\xAD"},
        {"proxy=", ""},
        {"proxy=@ByteArray(abc)", std::nullopt},
        {"proxy=a, b", std::nullopt},
        {"other=x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsFileText(std::string("[network]\n") + c.line + "\n", "network", "proxy"), c.value)
            << c.line;
}

// Lines under [General] and [window], a commented line, and a key before any section are all
// ignored. CRLF line ends read like LF, and empty text gives nullopt.
TEST(SavedSettings, OnlyTheNamedSectionCountsAndTheLastAssignmentWins) {
    const std::string file = "[General]\nproxy=general\n"
                             "[network]\r\n; proxy=comment\r\nrateLimit=5\r\nproxy=first\r\nproxy=last\r\n"
                             "[window]\nproxy=window\n";
    EXPECT_EQ(settingsFileText(file, "network", "proxy"), "last");
    EXPECT_EQ(settingsFileText(file, "network", "rateLimit"), "5");
    EXPECT_EQ(settingsFileText(file, "network", "missing"), std::nullopt);
    EXPECT_EQ(settingsFileText("proxy=outside\n", "network", "proxy"), std::nullopt);
    EXPECT_EQ(settingsFileText("", "network", "proxy"), std::nullopt);
}

} // namespace
