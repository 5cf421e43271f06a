// The asset table: decoding, the request resolution order, the policy's digest sources, and the
// table built into this program.

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <deque>
#include <string>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/asset_table.h"

namespace vakr::desktop {
namespace {

// Owns the compressed bytes the entries point into.
class Fixture {
  public:
    // Compresses body with brotli at quality 5 and a 22-bit window, then records an entry that
    // points at those bytes together with the uncompressed size. The buffer starts at the
    // encoder's worst-case size plus slack; size goes in as capacity and comes back as the real
    // length.
    void add(std::string path, std::string mime, const std::string& body) {
        std::string& stored =
            stored_.emplace_back(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
        std::size_t size = stored.size();
        EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, body.size(),
                                          reinterpret_cast<const uint8_t*>(body.data()), &size,
                                          reinterpret_cast<uint8_t*>(stored.data())));
        stored.resize(size);
        paths_.push_back(std::move(path));
        mimes_.push_back(std::move(mime));
        // The entry refers to the strings just appended to the deques, so those strings must stay
        // where they are for as long as the entry is used.
        entries_.push_back({paths_.back(),
                            mimes_.back(),
                            {reinterpret_cast<const unsigned char*>(stored.data()), stored.size()},
                            body.size()});
    }
    AssetTable table() const { return AssetTable(entries_); }
    std::vector<AssetEntry>& entries() { return entries_; }

  private:
    // Deques are used because appending to one never moves its existing elements, so entries
    // recorded earlier keep pointing at valid bytes as more are added.
    std::deque<std::string> stored_, paths_, mimes_;
    std::vector<AssetEntry> entries_;
};

// Returns the SHA-256 of bytes in standard padded base64, the form a 'sha256-...' policy source
// uses.
std::string base64_sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Works three digest bytes at a time. 32 bytes give ten full groups and a last group of two at
    // i = 30 (n = 2), which yields three characters and one '='. That makes 44 characters in all.
    for (int i = 0; i < SHA256_DIGEST_LENGTH; i += 3) {
        const int n = SHA256_DIGEST_LENGTH - i;
        // Bytes past the end are taken as zero, so the shifts line up the same way for a short
        // last group.
        const unsigned v =
            (digest[i] << 16) | ((n > 1 ? digest[i + 1] : 0) << 8) | (n > 2 ? digest[i + 2] : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += n > 1 ? alphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? alphabet[v & 63] : '=';
    }
    return out;
}

// The page loads its script by src, yet the digest test below still expects that script's hash in
// the policy for this page.
const std::string k_index = "<!DOCTYPE html><script type=module src=/assets/app.js></script>";
const std::string k_script = "console.log('\xe6\x96\x87\xe5\xa2\xa8');";

Fixture sample() {
    Fixture f;
    f.add("/index.html", "text/html; charset=utf-8", k_index);
    f.add("/assets/app.js", "text/javascript; charset=utf-8", k_script);
    f.add("/assets/app.css", "text/css; charset=utf-8", "body{margin:0}");
    f.add("/guide.html", "text/html; charset=utf-8", "guide page");
    f.add("/docs/index.html", "text/html; charset=utf-8", "docs index");
    // The explicit length keeps the two trailing NUL bytes, which a constructor taking only the
    // literal would stop before.
    f.add("/app-icon.png", "image/png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    return f;
}

TEST(AssetTable, LookupGivesTheDecodedBytesOrNothing) {
    Fixture f = sample();
    AssetTable table = f.table();
    EXPECT_EQ(table.lookup("/assets/app.js"), k_script);
    EXPECT_EQ(table.lookup("/app-icon.png")->size(), 10u);
    EXPECT_FALSE(table.lookup("/missing.js"));
    EXPECT_FALSE(table.lookup("assets/app.js")) << "keys carry their leading slash";
}

TEST(AssetTable, EmptyStreamWithTheTablesWindowDecodes) {
    // What the asset tool stores for an empty file: window 22, last and empty meta-block.
    const unsigned char stored[] = {0x3b};
    const AssetEntry entry{"/empty.txt", "text/plain", stored, 0};
    AssetTable table(std::span<const AssetEntry>(&entry, 1));
    // An empty decoded result must come back as a present, empty string, which is distinct from a
    // missing entry.
    EXPECT_EQ(table.lookup("/empty.txt"), std::string());
}

TEST(AssetTable, DamagedStreamOrWrongSizeCountsAsMissing) {
    Fixture f;
    f.add("/a.txt", "text/plain", "hello hello hello");
    f.add("/b.txt", "text/plain", "world");
    f.entries()[0].decoded_size += 1;  // the stream decodes to fewer bytes than recorded
    std::vector<unsigned char> garbage = {0x1b, 0xff, 0x00, 0x42};
    // The replacement bytes are not a valid stream. garbage must stay alive until the lookups,
    // because the entry now points into it.
    f.entries()[1].stored = garbage;
    AssetTable table = f.table();
    // A size mismatch and a stream that fails to decode both come out as absent, just like an
    // unknown path.
    EXPECT_FALSE(table.lookup("/a.txt"));
    EXPECT_FALSE(table.lookup("/b.txt"));
}

TEST(AssetTable, RequestsResolveInTheShellsOrder) {
    Fixture f = sample();
    AssetTable table = f.table();
    struct Case {
        std::string request;
        std::string served;
        bool html;
    };
    // These cases show the order. An empty path or "/" gives the index, and a query string is
    // dropped. Then the exact path is tried, then path + ".html", then path + "/index.html", and
    // finally /index.html. A leading "//" is reduced to one slash.
    const Case cases[] = {
        {"/", "/index.html", true},
        {"", "/index.html", true},
        {"/index.html", "/index.html", true},
        {"/assets/app.css", "/assets/app.css", false},
        {"/assets/app.css?v=2", "/assets/app.css", false},
        {"/guide", "/guide.html", true},
        {"/docs", "/docs/index.html", true},
        {"/docs/", "/docs//index.html", true},  // not in the table: falls through to index
        {"/library/fonts/123", "/index.html", true},
        {"/app-icon.png", "/app-icon.png", false},
        {"//assets/app.js", "/assets/app.js", false},
    };
    for (const auto& c : cases) {
        auto served = serve_asset(table, c.request);
        ASSERT_TRUE(served) << c.request;
        // The "/docs//index.html" row names a candidate that is not in the table, so the expected
        // served path becomes the index fallback.
        const std::string expected = c.served == "/docs//index.html" ? "/index.html" : c.served;
        EXPECT_EQ(served->path, expected) << c.request;
        EXPECT_EQ(served->is_html, c.html) << c.request;
        EXPECT_EQ(served->body, *table.lookup(expected)) << c.request;
        EXPECT_EQ(served->mime, *table.mime(expected)) << c.request;
    }
}

TEST(AssetTable, WithoutIndexAnUnknownPathFindsNothing) {
    Fixture f;
    f.add("/assets/app.js", "text/javascript", k_script);
    // Falling back to the index needs an index entry; without one, an unknown path resolves to
    // nothing.
    EXPECT_FALSE(serve_asset(f.table(), "/somewhere"));
}

TEST(AssetTable, PolicyCarriesTheDigestOfTheDecodedScript) {
    Fixture f = sample();
    auto context = build_app_context(f.table());
    ASSERT_TRUE(context);
    // The hash is taken over k_script, the decoded bytes, and wrapped in quotes as a policy source
    // expression.
    const std::string digest = "'sha256-" + base64_sha256(k_script) + "'";
    EXPECT_EQ(context->assets->script_sources("/index.html"), std::vector<std::string>{digest});
    const std::string policy = context->policy_for("/index.html");
    // The digest goes after 'self' inside script-src and is followed by the directive's ';'.
    EXPECT_NE(policy.find("script-src 'self' " + digest + ";"), std::string::npos) << policy;
    // Everything else of the policy text is unchanged.
    std::string without = policy;
    // Erasing the digest together with its leading space must give back the fixed policy exactly,
    // which proves nothing else was added.
    without.erase(without.find(" " + digest), digest.size() + 1);
    EXPECT_EQ(without, k_content_security_policy);
}

TEST(AssetTable, BuiltInTableDecodesAndHasThePage) {
    auto context = build_app_context(AssetTable(embedded_asset_entries()));
    ASSERT_TRUE(context);
    const AssetTable& table = *context->assets;
    // A non-empty table keeps the loop below from passing with nothing checked.
    ASSERT_FALSE(table.entries().empty());
    for (const auto& entry : table.entries()) {
        auto bytes = table.lookup(entry.path);
        ASSERT_TRUE(bytes) << entry.path;
        // decoded_size must equal the length actually produced. Otherwise lookup would report the
        // entry as absent, as the damaged-stream test shows.
        EXPECT_EQ(bytes->size(), entry.decoded_size) << entry.path;
        EXPECT_TRUE(entry.path.starts_with("/")) << entry.path;
    }
    auto index = serve_asset(table, "/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->path, "/index.html");
    EXPECT_TRUE(index->mime.starts_with("text/html"));
}

}  // namespace
}  // namespace vakr::desktop
