// Behaviour the rest of the program leans on, beyond the shared test data.

#include "base/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/form_urlencoded.h"

namespace {

using vakr::base::Url;

// The record fields that the origin rule looks at, for inputs it must tell apart.
TEST(Url, RecordDistinguishesEmptyFromAbsent) {
    // query and fragment are optional, so a bare "?" or "#" (present but empty) stays distinct
    // from none at all.
    struct Case {
        const char* input;
        std::string pathname;
        std::optional<std::string> query, fragment;
        bool credentials;
    };
    // A doubled slash stays in the pathname. An empty user name before "@" counts as no
    // credentials, while a password alone counts as credentials.
    const Case cases[] = {
        {"https://fonts.example", "/", std::nullopt, std::nullopt, false},
        {"https://fonts.example/", "/", std::nullopt, std::nullopt, false},
        {"https://fonts.example//", "//", std::nullopt, std::nullopt, false},
        {"https://fonts.example/?", "/", "", std::nullopt, false},
        {"https://fonts.example/#", "/", std::nullopt, "", false},
        {"https://fonts.example/api?a#b", "/api", "a", "b", false},
        {"https://u@fonts.example/", "/", std::nullopt, std::nullopt, true},
        {"https://:p@fonts.example/", "/", std::nullopt, std::nullopt, true},
        {"https://@fonts.example/", "/", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->pathname(), c.pathname) << c.input;
        EXPECT_EQ(url->query(), c.query) << c.input;
        EXPECT_EQ(url->fragment(), c.fragment) << c.input;
        EXPECT_EQ(url->has_credentials(), c.credentials) << c.input;
    }
}

TEST(Url, HostsAndPorts) {
    struct Case {
        const char* input;
        const char* href;
        const char* origin;
    };
    // Default ports drop out of href and origin, and special-scheme hosts are lower-cased. IPv4
    // written in hex, octal or as one number is rewritten in dotted decimal. IPv6 is shortened by
    // folding its longest zero run, and non-ASCII names go through IDNA to xn-- labels. File URLs
    // and the unknown vakr scheme give the origin "null", and that unknown scheme keeps its host's
    // case. A blob URL takes the origin of the URL inside it.
    const Case cases[] = {
        {"HTTPS://Fonts.Example:443/", "https://fonts.example/", "https://fonts.example"},
        {"https://fonts.example:8443", "https://fonts.example:8443/", "https://fonts.example:8443"},
        {"http://127.0.0.1:80/x", "http://127.0.0.1/x", "http://127.0.0.1"},
        {"http://0x7f.1/", "http://127.0.0.1/", "http://127.0.0.1"},
        {"http://2130706433/", "http://127.0.0.1/", "http://127.0.0.1"},
        {"http://0177.0.0.01/", "http://127.0.0.1/", "http://127.0.0.1"},
        {"http://[0:0::1]:5/", "http://[::1]:5/", "http://[::1]:5"},
        {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "http://[::ffff:102:304]"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "http://[1:0:0:2::3]"},
        {"https://faß.example/", "https://xn--fa-hia.example/", "https://xn--fa-hia.example"},
        {"https://ＧＯ.example/", "https://go.example/", "https://go.example"},
        {"https://%e2%98%83.example/", "https://xn--n3h.example/", "https://xn--n3h.example"},
        {"https://文墨坊.example/", "https://xn--2esr5ao6z.example/",
         "https://xn--2esr5ao6z.example"},
        {"file:///C|/fonts", "file:///C:/fonts", "null"},
        {"file://localhost/x", "file:///x", "null"},
        {"blob:https://fonts.example/id", "blob:https://fonts.example/id", "https://fonts.example"},
        {"blob:file:///x", "blob:file:///x", "null"},
        {"vakr://Host/path", "vakr://Host/path", "null"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
        EXPECT_EQ(url->origin(), c.origin) << c.input;
    }
}

TEST(Url, Failures) {
    // The refused inputs include: no scheme or no host, a port above 65535 or not numeric, a space
    // or escaped NUL in the host, and IPv4 with an octet over 255 or five parts. Also refused are
    // unclosed or doubly compressed IPv6, credentials with no host, and a host that is only the
    // replacement character.
    for (const char* input : {
             "",
             "fonts.example",
             "https://",
             "https://fonts.example:65536/",
             "https://fonts.example:x/",
             "https://fonts ex/",
             "https://fonts.example%00/",
             "https://é%00.example/",  // a NUL must not cut the name short on its way to IDNA
             "https://é%25.example/",
             "https://١a.example/",     // an Arabic-Indic digit may not start a label
             "https://a‌b.example/",  // a zero-width non-joiner out of context
             "http://[::1/",
             "http://[1::2::3]/",
             "http://1.2.3.256/",
             "http://1.2.3.4.5/",
             "http://u@/",
             "https://\xEF\xBF\xBD/",
         }) {
        EXPECT_FALSE(Url::parse(input)) << input;
    }
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters) {
    // Each invalid byte in the path, query and fragment is read as the replacement character,
    // which href then shows percent-encoded.
    auto url = Url::parse("https://fonts.example/\xFF?\xC3#\x80");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://fonts.example/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
}

TEST(Url, RelativeResolution) {
    struct Case {
        const char* input;
        const char* href;
    };
    // "../../x" cannot climb above the root, and "%2e" counts as a dot segment. "?q" replaces the
    // base query, while "#f" keeps it. Backslashes act as slashes for http. "https:x" has a scheme
    // other than the base's, so it is parsed on its own with x as the host.
    const Case cases[] = {
        {"/callback?code=1", "http://127.0.0.1:4321/callback?code=1"},
        {"../../x", "http://127.0.0.1:4321/x"},
        {"./%2e/y", "http://127.0.0.1:4321/a/y"},
        {"?q", "http://127.0.0.1:4321/a/b?q"},
        {"#f", "http://127.0.0.1:4321/a/b?z#f"},
        {"//other:1/", "http://other:1/"},
        {"\\\\other\\p", "http://other/p"},
        {"https:x", "https://x/"},
    };
    // The base has path /a/b and query z, and every case below is resolved against it.
    auto base = Url::parse("http://127.0.0.1:4321/a/b?z");
    ASSERT_TRUE(base);
    for (const auto& c : cases) {
        auto url = Url::parse(c.input, &*base);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
    // The base may also be given as text. A base that does not parse fails the whole call.
    EXPECT_FALSE(Url::parse("x", "not a url"));
    // The -> assumes this parse succeeds. The relative "x" replaces the base's last segment c.
    EXPECT_EQ(Url::parse("x", "https://a/b/c")->href(), "https://a/b/x");
}

// The loopback receiver glues its fixed origin to the request target and reads the query.
TEST(Url, RequestTargetsAgainstTheLoopbackOrigin) {
    struct Case {
        std::string target;
        std::optional<std::string> pathname;  // none: not a URL
    };
    // Percent escapes in the path are not decoded, and dot segments are removed. A bad port or a
    // stray bracket fails the parse. A target starting with "@" turns the fixed address into user
    // info and makes evil the host, so only the pathname matches.
    const Case cases[] = {
        {"/callback?code=abc&state=xyz", "/callback"},
        {"/callback/", "/callback/"},
        {"/%63allback", "/%63allback"},
        {"/a/../callback", "/callback"},
        {"/callback#x", "/callback"},
        {"//evil/callback", "//evil/callback"},
        {"@evil/callback", "/callback"},
        {":99999/callback", std::nullopt},
        {"[/callback", std::nullopt},
    };
    for (const auto& c : cases) {
        // The target is glued on as text, not resolved against a base, so it can change the
        // authority part of the URL.
        auto url = Url::parse("http://127.0.0.1" + c.target);
        ASSERT_EQ(url.has_value(), c.pathname.has_value()) << c.target;
        if (url) {
            EXPECT_EQ(url->pathname(), *c.pathname) << c.target;
        }
    }
    auto url = Url::parse("http://127.0.0.1/callback?state=a%2Bb+c&code=%E6%96%87");
    ASSERT_TRUE(url);
    // form_urldecode turns "+" into a space, %2B into a plus and percent-escaped UTF-8 into its
    // bytes. The * is sound here because the target contains "?".
    const auto fields = vakr::base::form_urldecode(*url->query());
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].value, "a+b c");
    EXPECT_EQ(fields[1].value, "文");
}

TEST(Url, Setters) {
    auto url = Url::parse("https://fonts.example:8443/old/path?x=1#frag");
    ASSERT_TRUE(url);
    // Empty search and hash remove the query and fragment outright, so href ends at the path.
    url->set_pathname("/desktop/authorize");
    url->set_search("");
    url->set_hash("");
    EXPECT_EQ(url->href(), "https://fonts.example:8443/desktop/authorize");

    // Dot segments are resolved, so "a b" is dropped and a leading slash is added. "?" and "#" are
    // percent-encoded instead of starting a query or fragment.
    url->set_pathname("a b/../c?d#e");  // "?" and "#" belong to the path here
    EXPECT_EQ(url->pathname(), "/c%3Fd%23e");
    // The leading "?" is taken off. Space, "#" and the apostrophe are percent-encoded, and "#"
    // does not start a fragment.
    url->set_search("?q=a b#'");
    EXPECT_EQ(url->search(), "?q=a%20b%23%27");
    url->set_hash("#x y");
    EXPECT_EQ(url->hash(), "#x%20y");
    // A lone "?" leaves an empty but present query, unlike "", which removes it.
    url->set_search("?");
    EXPECT_EQ(url->query(), std::optional<std::string>(""));

    const std::vector<vakr::base::FormField> fields = {{"redirect_uri", "http://127.0.0.1:1/cb"},
                                                       {"device_name", "My PC"}};
    // set_encoded_query stores the text as given, so form_urlencode's escapes and its "+" for a
    // space appear unchanged in href.
    url->set_encoded_query(vakr::base::form_urlencode(fields));
    EXPECT_EQ(url->href(),
              "https://fonts.example:8443/c%3Fd%23e?redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb"
              "&device_name=My+PC#x%20y");
    // Reparsing href gives the same href, so the setters leave the URL in the form the parser
    // itself produces.
    EXPECT_EQ(Url::parse(url->href())->href(), url->href());

    auto opaque = Url::parse("mailto:a@b");
    ASSERT_TRUE(opaque);
    // mailto has an opaque path, and set_pathname leaves it unchanged.
    opaque->set_pathname("/x");  // an opaque path cannot be replaced
    EXPECT_EQ(opaque->href(), "mailto:a@b");
}

}  // namespace
