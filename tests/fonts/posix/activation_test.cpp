// What only Linux can show of activation: a write that the file size limit cuts short.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fonts/support/activation_fixture.h"
#include "fonts/support/store_fixture.h"

namespace vakr::fonts {
namespace {

namespace fs = std::filesystem;
using namespace vakr::fonts::testing;

TEST_F(Activation, FailedWriteLeavesAnUnrecordedPartialFile) {
    // A file size limit makes the write itself fail; it runs in a child so the limit stays there.
    const auto run = [this] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string data = font_of_family(u"Fam");
        auto installed = store.install("abc", data, digest(data));
        const auto check = [](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "failed: %s\n", what);
                std::_Exit(1);
            }
        };
        check(!installed, "install fails");
        check(installed.error() == std::string(kStoragePrefix) + "File too large (os error 27)",
              "storage error text");
        check(fs::file_size(store.font_path("abc")) == 100, "partial file stays");
        check(store.journal().empty() && !fs::exists(store.root / "journal.json"), "not recorded");
        check(registry.calls().empty(), "never registered");
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vakr::fonts
