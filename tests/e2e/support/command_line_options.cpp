/*
 * Runs a program once per option set, through the caller's start function, in a fresh session with
 * no display. For each run it checks the exit status, standard output, standard error, and that
 * the app folder was never created. Output is read line by line until the stream ends, and only
 * then is the process awaited. Carriage returns are stripped from both streams before comparing.
 */
#include "e2e/support/command_line_options.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vakr::e2e {
namespace {

// Windows' C runtime ends a text line with "\r\n".
std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

}  // namespace

void expect_command_line_options(const std::string& name, const StartWithArguments& start) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output_start;  // of standard output; the whole of it for --version
        std::string error;
    };
    const Case cases[] = {
        {{"--version"}, 0, "VAKR Font Manager 0.2.0-beta.5\n", ""},
        {{"--help"}, 0, "Usage: " + name + " [--help | --version]\n", ""},
        {{"--bogus"}, 2, "", name + ": unknown argument \"--bogus\" (see --help)\n"},
        // Arguments arrive as the user typed them, whatever their characters.
        {{"--version", "--字型"}, 2, "", name + ": unknown argument \"--字型\" (see --help)\n"},
    };
    for (const Case& c : cases) {
        // Labels failures with the last argument, so the two cases that begin with --version are
        // told apart by "--version" and "--字型".
        SCOPED_TRACE(c.arguments.back());
        Session session;  // no display in it
        auto program = start(session, c.arguments);
        std::string output;
        while (auto line = program->read_line(60s))
            output += *line + "\n";
        ASSERT_EQ(program->wait(60s), c.status);
        output = without_carriage_returns(output);
        const std::string error = without_carriage_returns(program->standard_error());
        // Only a successful --version must match its whole output. Every other case compares a
        // prefix, so help may carry more lines and a refusal's empty prefix accepts any output.
        if (c.arguments.front() == "--version" && c.status == 0)
            EXPECT_EQ(output, c.output_start);
        else
            EXPECT_TRUE(output.starts_with(c.output_start)) << output;
        if (c.arguments.front() == "--help") {
            // Beyond its usage line, help must contain "--version" followed by two spaces
            // somewhere in its text.
            EXPECT_NE(output.find("--version  "), std::string::npos) << output;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(std::filesystem::exists(session.app_folder())) << "an option sets nothing up";
    }
}

}  // namespace vakr::e2e
