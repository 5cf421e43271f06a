// Holds the parser against the web-platform-tests URL data set.

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/form_urlencoded.h"
#include "base/url.h"
#include "support/temp_dir.h"

namespace {

using vakr::base::Url;

nlohmann::json load_cases() {
    // VAKR_SOURCE_DIR is a string-literal macro joined to the relative path, so the data is read
    // from the source tree and not from the working directory.
    const auto text = vakr::testing::read_file(VAKR_SOURCE_DIR "/tests/base/data/urltestdata.json");
    return nlohmann::json::parse(text);
}

std::string describe(const nlohmann::json& entry) {
    // The input is re-escaped as a JSON string, so control and non-ASCII characters stay readable
    // in failure messages.
    std::string out = "input " + nlohmann::json(entry["input"].get<std::string>()).dump();
    if (entry["base"].is_string())
        out += " base " + entry["base"].dump();
    return out;
}

TEST(UrlTestData, EveryEntryParsesAsExpected) {
    const nlohmann::json cases = load_cases();
    int run = 0, passed = 0;
    for (const auto& entry : cases) {
        if (!entry.is_object())
            continue;  // comments
        ++run;
        const std::string input = entry["input"];
        // base_url starts as a failed Result, so it holds a Url only when the entry gives a base,
        // and base stays null otherwise.
        vakr::Result<Url> base_url = vakr::fail("no base");
        const Url* base = nullptr;
        if (entry["base"].is_string()) {
            base_url = Url::parse(entry["base"].get<std::string>());
            // A base that fails to parse makes the entry unusable, so the test stops instead of
            // judging the input.
            ASSERT_TRUE(base_url.has_value()) << describe(entry);
            base = &*base_url;
        }
        const auto url = Url::parse(input, base);
        const std::string what = describe(entry);
        if (entry.value("failure", false)) {
            // The streamed message is built only when the expectation fails, that is when url
            // holds a value, so calling href there is sound.
            EXPECT_FALSE(url.has_value()) << what << " gave " << url->href();
            if (!url)
                ++passed;
            continue;
        }
        if (!url) {
            ADD_FAILURE() << what << " failed, expected " << entry["href"];
            continue;
        }
        bool ok = true;
        // Reports each mismatched field without stopping, while ok turns false at the first
        // mismatch, so the entry does not count as passed.
        auto check = [&](const char* key, const std::string& got) {
            const std::string want = entry[key];
            EXPECT_EQ(got, want) << what << " (" << key << ")";
            ok = ok && got == want;
        };
        check("href", url->href());
        check("protocol", url->protocol());
        check("username", url->username());
        check("password", url->password());
        check("host", url->host());
        check("hostname", url->hostname());
        check("port", url->port());
        check("pathname", url->pathname());
        check("search", url->search());
        check("hash", url->hash());
        // Entries without an origin key skip that check.
        if (entry.contains("origin"))
            check("origin", url->origin());
        if (ok)
            ++passed;
    }
    // The pass count is printed for the log only. Each mismatch has already failed the test
    // through EXPECT_EQ.
    std::cout << "URL test data: " << passed << " of " << run << " entries pass\n";
    // Requiring more than 800 object entries catches a missing or truncated data file.
    EXPECT_GT(run, 800);
}

}  // namespace
