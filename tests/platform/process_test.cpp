// Child processes through the platform layer, with the tests' own child program (child/main.cpp)
// so that the same cases hold on every system.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <array>
#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/child_process.h"
#include "support/arguments.h"
#include "support/inheritable.h"
#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using testing::printed_arguments;
using testing::run_child;
using vakr::testing::utf8_of;

TEST(CapturedChild, ArgumentsArriveAsGivenWithoutAShell) {
    const std::vector<std::string> arguments = {
        "a b", "", "$HOME", "%PATH%", "*", "x;y", "q\"uote", R"(trailing\)", R"(a\\"b)", "&|<>^"};
    std::vector<std::string> job = {"args"};
    job.insert(job.end(), arguments.begin(), arguments.end());
    const CapturedRun run = run_child(job);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, printed_arguments(arguments));
}

TEST(CapturedChild, ExitCodeEmptyInputAndNoStandardError) {
    for (const int code : {0, 1, 7, 200}) {
        const CapturedRun run = run_child({"exit", std::to_string(code)});
        EXPECT_TRUE(run.exited) << code;
        EXPECT_EQ(run.exit_code, code);
    }
    // The input is empty, never this process's own (which might wait for ever).
    EXPECT_EQ(run_child({"stdin-size"}).standard_output, "0");
    // Standard error is not mixed into the output.
    const CapturedRun noisy = run_child({"stderr", "complaint"});
    EXPECT_EQ(noisy.exit_code, 0);
    EXPECT_EQ(noisy.standard_output, "");
}

TEST(CapturedChild, CapturesMoreThanOnePipeful) {
    const CapturedRun run = run_child({"emit", "200000"});
    EXPECT_EQ(run.standard_output, std::string(200000, 'x'));
}

TEST(MissingProgram, NeitherRunsNorStarts) {
    EXPECT_FALSE(run_and_capture("vakr-no-such-program", {}).has_value());
    EXPECT_FALSE(start_detached("vakr-no-such-program", {"x"}).has_value());
    vakr::testing::TempDir dir;
    EXPECT_FALSE(run_and_capture(utf8_of(dir / "missing-program"), {}).has_value());
}

TEST(DetachedChild, ReturnsWhileTheProgramStillRuns) {
    // The child cannot end before the gate exists, and the gate is made only after the start
    // has returned: a start that waited would never return.
    vakr::testing::TempDir dir;
    const fs::path gate = dir / "gate";
    const fs::path finished = dir / "finished";
    ASSERT_TRUE(
        start_detached(VAKR_PLATFORM_CHILD, {"wait-for", utf8_of(gate), utf8_of(finished)}));
    EXPECT_FALSE(fs::exists(finished));
    vakr::testing::write_file(gate, "");
    for (int i = 0; i < 500 && !fs::exists(finished); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(finished));
}

// A child gets its three standard streams and nothing else of this process: not the write end
// of a pipe (whose reader would wait for the child's end), not a connected socket (which would
// stay open after this process closed it, or ended). Both kinds of start hold whatever they were
// given while this process lets go of its own copies.
TEST(ChildProcesses, InheritNothingButTheirStandardStreams) {
    using asio::ip::tcp;
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(io);
    tcp::socket server(io);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    vakr::testing::make_inheritable(static_cast<std::uintptr_t>(client.native_handle()));
    vakr::testing::InheritablePipe pipe;

    vakr::testing::TempDir dir;
    const fs::path gate = dir / "gate";
    const fs::path detached = dir / "detached";
    const fs::path captured = dir / "captured";
    ASSERT_TRUE(start_detached(VAKR_PLATFORM_CHILD, {"hold", utf8_of(detached), utf8_of(gate)}));
    std::thread waiting([&] { run_child({"hold", utf8_of(captured), utf8_of(gate)}); });
    for (int i = 0; i < 1000 && !(fs::exists(detached) && fs::exists(captured)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(detached) && fs::exists(captured)) << "the children never started";

    pipe.close_write_end();
    client.close();
    EXPECT_TRUE(pipe.ended_within(std::chrono::seconds(5))) << "a child holds the pipe";
    std::array<char, 1> byte{};
    asio::error_code read_error;
    bool read_ended = false;
    server.async_read_some(asio::buffer(byte), [&](const asio::error_code& error, std::size_t) {
        read_error = error;
        read_ended = true;
    });
    io.run_for(std::chrono::seconds(5));
    EXPECT_TRUE(read_ended) << "a child holds the socket: the connection stayed open";
    EXPECT_EQ(read_error, asio::error::eof) << read_error.message();

    vakr::testing::write_file(gate, "");
    waiting.join();
}

}  // namespace
}  // namespace vakr::platform
