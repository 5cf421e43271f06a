// The command-line options: what each run prints, on which stream, and its exit status.

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/command_line.h"

namespace vakr::desktop {
namespace {

std::optional<CommandLineAnswer> answer(const std::vector<std::string>& arguments) {
    return answer_command_line("prog", "Without an option it does its work.", arguments);
}

TEST(CommandLine, NoArgumentsStartsTheProgram) {
    EXPECT_FALSE(answer({}));
}

TEST(CommandLine, VersionAndHelp) {
    const std::string version = "VAKR Font Manager 0.2.0-beta.5\n";
    const std::string help =
        "Usage: prog [--help | --version]\n"
        "Makes the fonts of the VAKR web font service usable in this session.\n"
        "Without an option it does its work.\n"
        "\n"
        "Options:\n"
        "  --help     print this help and exit\n"
        "  --version  print the program's name and version and exit\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"--version"}, version},
        {{"--help"}, help},
        // The first option decides; a repeated one changes nothing.
        {{"--version", "--help"}, version},
        {{"--help", "--version"}, help},
        {{"--version", "--version"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " (" + std::to_string(c.arguments.size()) + ")");
        const auto got = answer(c.arguments);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->exit_status, 0);
        EXPECT_EQ(got->standard_output, c.output);
        EXPECT_EQ(got->standard_error, "");
    }
}

// Anything else is refused with status 2 and one line on the error stream that names the first
// argument the program does not know, even beside a known option.
TEST(CommandLine, AnyOtherArgumentIsNamedOnOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;  // as the line shows it
    };
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-h"}, "-h"},
        {{"-V"}, "-V"},
        {{"--Version"}, "--Version"},
        {{"--version=1"}, "--version=1"},
        {{"--"}, "--"},
        {{""}, ""},
        {{"file.txt"}, "file.txt"},
        // The toolkit's own options are not taken either.
        {{"--display=:0"}, "--display=:0"},
        {{"--version", "extra"}, "extra"},
        {{"extra", "--help"}, "extra"},
        {{"--help", "one", "two"}, "one"},
        // Control characters cannot break the line.
        {{"a\nb"}, "a\\x0Ab"},
        {{"\r\t\x1B\x7F"}, "\\x0D\\x09\\x1B\\x7F"},
        // Nor can the C1 ones, which a terminal obeys too (U+009B starts a control sequence):
        // each of their bytes is escaped.
        {{"\xC2\x9B"
          "31mRED"},
         "\\xC2\\x9B31mRED"},
        {{"\xC2\x80\xC2\x85\xC2\x9F"}, "\\xC2\\x80\\xC2\\x85\\xC2\\x9F"},
        // Bytes that are not UTF-8 are shown as bytes: a lone C1 byte, a cut or overlong
        // sequence, a surrogate.
        {{"\x9B"
          "31m"},
         "\\x9B31m"},
        {{"a\xE5\xAD"}, "a\\xE5\\xAD"},
        {{"\xC0\x8A"}, "\\xC0\\x8A"},
        {{"\xED\xA0\x80"}, "\\xED\\xA0\\x80"},
        {{"\xFF"}, "\\xFF"},
        // Printable characters beyond ASCII stay, however near a control character.
        {{"\xC2\xA0\xC2\xA9"}, "\xC2\xA0\xC2\xA9"},
        // Any other text stays as it is.
        {{"--字型 \"x\""}, "--字型 \"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const auto got = answer(c.arguments);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->exit_status, 2);
        EXPECT_EQ(got->standard_output, "");
        EXPECT_EQ(got->standard_error, "prog: unknown argument \"" + c.named + "\" (see --help)\n");
        EXPECT_EQ(std::count(got->standard_error.begin(), got->standard_error.end(), '\n'), 1);
    }
}

}  // namespace
}  // namespace vakr::desktop
