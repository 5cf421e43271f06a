/*
 * Gives each test a freshly created folder in the system's temporary folder, deleted with its
 * contents when the TempDir goes away, and helpers that read and write whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vakr::testing {

// The generator is per thread, seeded once from random_device, so tests on several threads never
// share its state; each name carries 16 hex digits of one 64-bit draw.
TempDir::TempDir() {
    // A fresh name each try; creating the folder is what claims it.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "vakr-test-%016llx",
                      static_cast<unsigned long long>(random()));
        std::error_code error;
        // create_directory answers false for a folder that already exists, so a clash simply tries
        // another name; after 100 failed tries the constructor throws.
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

TempDir::~TempDir() {
    // The error_code form keeps the destructor from throwing, even when the folder is already
    // gone.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Checked after the write, so a file that could not be opened fails here too.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace vakr::testing
