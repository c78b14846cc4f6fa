#include "common/command_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::vector<HelpOption> kTable{
    {{"o", "output"}, "FILE", ""},
    {{"links"}, "FILE", ""},
    {{"json"}, "", ""},
};

// The arguments as a program gets them, its name first.
std::variant<CommandOptions, std::string> read(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "program");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    return readCommandOptions(static_cast<int>(argv.size()), argv.data(), kTable);
}

// Every spelling --help shows is read, and anything else is a usage error that says what was wrong.
TEST(CommandOptions, ReadsWhatTheTableListsAndNothingElse) {
    const struct {
        std::vector<std::string> arguments;
        std::string output; // the value read for --output, or the usage error's reason
    } cases[] = {
        {{"-o", "a.txt"}, "a.txt"},
        {{"-oa.txt"}, "a.txt"},
        {{"--output", "-"}, "-"},
        {{"--output=a=b"}, "a=b"},
        {{"--json", "--json", "-o", "x"}, "x"}, // a switch said twice is still on
        {{"-o"}, "option '-o' needs a value"},
        {{"-o", "x", "--output=y"}, "option '--output' given twice"},
        {{"--json=yes"}, "option '--json' takes no value"},
        {{"--outputs", "x"}, "unknown option '--outputs'"},
        {{"-o--x"}, "unknown option '-o--x'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"-"}, "unexpected argument '-'"},
    };
    for (const auto& c : cases) {
        const auto got = read(c.arguments);
        const std::string* reason = std::get_if<std::string>(&got);
        EXPECT_EQ(reason ? *reason : std::get<CommandOptions>(got).value("output").value_or(""), c.output)
            << c.arguments.front();
    }
    const auto both = read({"--links=l.txt", "--json"});
    ASSERT_TRUE(std::holds_alternative<CommandOptions>(both));
    EXPECT_EQ(std::get<CommandOptions>(both).value("links"), "l.txt");
    EXPECT_TRUE(std::get<CommandOptions>(both).has("json"));
}

TEST(CommandOptions, AnOptionBeforeTheEndOfOptionsAsksForTheCommandLine) {
    std::string program = "program", dashes = "--", links = "--links", file = "f", other = "-x";
    char* withOption[] = {program.data(), other.data(), links.data(), file.data()};
    char* afterDashes[] = {program.data(), dashes.data(), links.data()};
    EXPECT_TRUE(namesAnOption(4, withOption, kTable));
    EXPECT_FALSE(namesAnOption(3, afterDashes, kTable));
    EXPECT_FALSE(namesAnOption(1, withOption, kTable));
}

// The window takes Qt's own options and nothing else; anything more is said before Qt is asked.
TEST(CommandOptions, TheWindowTakesOnlyQtsOwnOptions) {
    const struct {
        std::vector<std::string> arguments;
        std::string error; // empty: the window may open
    } cases[] = {
        {{}, ""},
        {{"-platform", "offscreen"}, ""},
        {{"--style=fusion", "-reverse"}, ""},
        {{"-platform"}, "option '-platform' needs a value"},
        {{"--link", "f.txt"}, "unknown option '--link'"},
        {{"f.txt"}, "unexpected argument 'f.txt'"},
        {{"-reverse", "-"}, "unexpected argument '-'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "program");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        EXPECT_EQ(windowArgumentsError(static_cast<int>(argv.size()), argv.data()).value_or(""), c.error)
            << ::testing::PrintToString(c.arguments);
    }
}

// Every character of a name shows, but none acts on the terminal: C0, DEL, C1 and the direction
// controls are written as escapes, as ls shows such names; what JSON already escapes stays, and the
// rest is escaped in JSON's own way.
TEST(CommandOptions, ControlCharactersAreShownNotObeyed) {
    const struct {
        std::string text;
        std::string terminal;
        std::string json;
    } cases[] = {
        {"歌 name ü", "歌 name ü", "歌 name ü"},
        {"a\tb\rc\nd", "a\\tb\\rc\\nd", "a\tb\rc\nd"},
        {"\x1b[31mred\x07", "\\e[31mred\\x07", "\x1b[31mred\x07"},
        {"x\x7fy", "x\\x7Fy", "x\\u007Fy"},
        {"\xC2\x9B"
         "2J",
         "\\u009B2J", "\\u009B2J"}, // C1 CSI
        {"\xE2\x80\xAE"
         "evil\xE2\x81\xA6",
         "\\u202Eevil\\u2066", "\\u202Eevil\\u2066"}, // bidi controls
        {"\x9B\xFF", "\\x9B\\xFF", "\x9B\xFF"},       // bytes that are no UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeControls(c.text), c.terminal) << c.text;
        EXPECT_EQ(jsonControlsEscaped(c.text), c.json) << c.text;
    }
    EXPECT_EQ(escapeControls("one\ntwo\x1b", true), "one\ntwo\\e");
    EXPECT_EQ(terminalText("a\r\nb\x1b"), "a\nb\\e");
    // What was typed comes back in a usage error, escaped like anything else.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(usageError("program", "unknown option '--\x1b[2J'", 2), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "program: unknown option '--\\e[2J'\nTry 'program --help' for more information.\n");
}

} // namespace
