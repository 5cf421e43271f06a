/*
 * Checks quote_command_line three ways: by splitting its output again with CommandLineToArgvW, by
 * comparing the exact text where a case gives it, and end to end by passing every case to the
 * child program and reading back what its "args" job prints.
 */
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/support/child_process.h"
#include "platform/win32/wide.h"

namespace vakr::platform::win32 {
namespace {

// The program name and its arguments as the system splits the line again.
std::vector<std::string> split_again(const std::string& line) {
    int count = 0;
    // The system's own splitter is the reference; it returns null on failure, which leaves the
    // result empty.
    wchar_t** parts = CommandLineToArgvW(widen(line).c_str(), &count);
    std::vector<std::string> out;
    for (int i = 0; parts != nullptr && i < count; ++i)
        out.push_back(narrow(parts[i]));
    LocalFree(parts);
    return out;
}

struct Case {
    const char* name;
    std::string argument;
    std::optional<std::string> written;  // the argument's text in the line, where it matters
};

const std::vector<Case>& cases() {
    // Backslashes are doubled only before a quote: a, two backslashes, a quote, b becomes, inside
    // quotes, a, five backslashes, the quote, b (four for the two, one for the quote);
    // "C:\folder\" needs no quotes and stays as is.
    static const std::vector<Case> all = {
        {"plain", "plain", "plain"},
        {"empty", "", R"("")"},
        {"space", "two words", R"("two words")"},
        {"tab", "a\tb", "\"a\tb\""},
        {"line feed", "a\nb", "\"a\nb\""},
        {"quote", R"(say "hi")", R"("say \"hi\"")"},
        {"lone quote", R"(")", R"("\"")"},
        {"backslash, no quoting needed", R"(C:\folder\)", R"(C:\folder\)"},
        {"trailing backslash inside quotes", R"(C:\my folder\)", R"("C:\my folder\\")"},
        {"backslashes before a quote", R"(a\\"b)", R"("a\\\\\"b")"},
        {"backslashes elsewhere stay", R"(\\server\share x)", R"("\\server\share x")"},
        {"only backslashes", R"(\\)", R"(\\)"},
        {"url", "https://127.0.0.1:9/cb?a=1&b=%20#x", "https://127.0.0.1:9/cb?a=1&b=%20#x"},
        {"shell characters", "a&b|c<d>e^f%PATH%", "a&b|c<d>e^f%PATH%"},
        {"outside the code page", "字體 名稱", "\"字體 名稱\""},
    };
    return all;
}

TEST(CommandLine, EveryArgumentComesBackAlone) {
    for (const Case& c : cases()) {
        // The neighbours "first" and "last" show an argument that spills into the next one or
        // swallows it.
        const std::string line = quote_command_line("program.exe", {"first", c.argument, "last"});
        EXPECT_EQ(split_again(line),
                  (std::vector<std::string>{"program.exe", "first", c.argument, "last"}))
            << c.name << ": " << line;
        if (c.written) {
            EXPECT_EQ(line, "program.exe first " + *c.written + " last") << c.name;
        }
    }
}

TEST(CommandLine, ProgramNameIsQuotedOnlyForSpaces) {
    // A path without spaces goes out bare, even before an argument with a comma.
    EXPECT_EQ(quote_command_line(R"(C:\Windows\system32\rundll32.exe)", {"url.dll,X"}),
              R"(C:\Windows\system32\rundll32.exe url.dll,X)");
    const std::string spaced = R"(C:\Program Files\x\prog.exe)";
    const std::string line = quote_command_line(spaced, {"a b"});
    EXPECT_EQ(line, "\"" + spaced + "\" \"a b\"");
    EXPECT_EQ(split_again(line), (std::vector<std::string>{spaced, "a b"}));
    // With no arguments the line is the name alone, with no trailing space.
    EXPECT_EQ(quote_command_line("hostname", {}), "hostname");
}

TEST(CommandLine, ChildProcessGetsTheArgumentsExactly) {
    // The whole way: the platform layer's CreateProcessW, the child's own command line.
    std::vector<std::string> arguments;
    // The same cases in one run, including the empty argument and the non-ASCII one.
    for (const Case& c : cases())
        arguments.push_back(c.argument);
    std::vector<std::string> job = {"args"};
    job.insert(job.end(), arguments.begin(), arguments.end());
    const CapturedRun run = testing::run_child(job);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, testing::printed_arguments(arguments));
}

}  // namespace
}  // namespace vakr::platform::win32
