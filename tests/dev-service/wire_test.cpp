// The control protocol's forms: what one side writes, the other reads back unchanged.

#include <gtest/gtest.h>

#include "dev-service/encoding.h"
#include "dev-service/wire.h"

namespace vakr::devservice {
namespace {

using nlohmann::json;

// Every byte value, so that no body is bent on its way as text.
std::string all_bytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

struct Base64Case {
    std::string bytes;
    std::string text;
};

TEST(WireBase64, EncodesWithPaddingAndReadsBack) {
    // The cases walk base64 padding: one byte gives 8 bits, so two characters and "==", two bytes
    // give three characters and "=", and three bytes fill four characters with no padding. The
    // last case passes its length of 3 because the literal's NUL byte would otherwise end the
    // string early.
    for (const auto& c : {Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                          Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                          Base64Case{std::string("\xff\xfe\x00", 3), "//4A"}}) {
        EXPECT_EQ(base64(c.bytes), c.text);
        EXPECT_EQ(from_base64(c.text), c.bytes) << c.text;
    }
    // All 256 byte values in order go through encode and decode, so any byte that the alphabet or
    // the 6-bit split handles wrongly shows up here.
    EXPECT_EQ(from_base64(base64(all_bytes())), all_bytes());
}

TEST(WireBase64, RefusesWhatIsNotBase64) {
    // Each string breaks a different rule: too little or too much padding, no padding, padding
    // inside or before the data, the URL alphabet's '-' and '_', or a space.
    for (const char* text : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9-", "Zm9_", "Zm 9", "=Zm9"})
        EXPECT_FALSE(from_base64(text).has_value()) << text;
}

TEST(WireBase64, UrlFormHasNoPadding) {
    // The bits of 0xfb 0xff split into 62, 63 and a zero-filled 60, which the URL alphabet writes
    // as '-', '_' and '8', with no '=' after them.
    EXPECT_EQ(base64url(std::string("\xfb\xff", 2)), "-_8");
    // RFC 7636, appendix B.
    EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(WireBase64, FormEncodingEscapesAllButTheUnreserved) {
    // Letters, digits and "*-._" pass through unchanged.
    EXPECT_EQ(form_encode("aZ09*-._"), "aZ09*-._");
    // A space becomes '+', so a real '+' must be escaped as %2B. The é is two UTF-8 bytes, each
    // escaped in upper-case hex.
    EXPECT_EQ(form_encode("a b+c&d=e/é"), "a+b%2Bc%26d%3De%2F%C3%A9");
}

template <typename T>
T round_trip(const T& value) {
    // The value is turned into JSON text and parsed again, so both the writer and the reader of
    // each form run.
    return json::parse(json(value).dump()).get<T>();
}

TEST(WireForms, ReplyKeepsEveryField) {
    const Reply plain;
    const Reply back = round_trip(plain);
    // A default Reply must come back with none of status, body or size set, times of -1 and no
    // fault. An absent value must not return as a zero.
    EXPECT_FALSE(back.status || back.body || back.body_size);
    EXPECT_EQ(back.times, -1);
    EXPECT_EQ(back.fault, Fault::none);

    // Every field differs from its default, and the body holds every byte, which JSON can carry
    // only as text.
    const Reply full{.status = 503,
                     .body = all_bytes(),
                     .body_size = 40'001,
                     .content_type = "text/html",
                     .headers = {{"Location", "/b"}, {"X-Font-SHA256", "00"}},
                     .delay = std::chrono::milliseconds(1500),
                     .fault = Fault::stalled,
                     .times = 2};
    const Reply copy = round_trip(full);
    EXPECT_EQ(copy.status, full.status);
    EXPECT_EQ(copy.body, full.body);
    EXPECT_EQ(copy.body_size, full.body_size);
    EXPECT_EQ(copy.content_type, full.content_type);
    EXPECT_EQ(copy.headers, full.headers);
    EXPECT_EQ(copy.delay, full.delay);
    EXPECT_EQ(copy.fault, full.fault);
    EXPECT_EQ(copy.times, full.times);
}

TEST(WireForms, EveryRouteFaultAndModeHasAName) {
    for (Route route : {Route::authorize, Route::token, Route::logout, Route::catalogue,
                        Route::font_file, Route::free_list, Route::free_file, Route::other}) {
        // On failure the streamed JSON shows the name the enumerator was written under.
        EXPECT_EQ(round_trip(route), route) << json(route);
    }
    for (Fault fault : {Fault::none, Fault::truncated, Fault::dropped, Fault::stalled,
                        Fault::no_length, Fault::sha_wrong, Fault::sha_missing}) {
        EXPECT_EQ(round_trip(fault), fault) << json(fault);
    }
    for (auto kind : {AuthorizeMode::Kind::form, AuthorizeMode::Kind::approve,
                      AuthorizeMode::Kind::deny, AuthorizeMode::Kind::error}) {
        // Email and error must survive whatever the kind, even for kinds that need neither.
        const AuthorizeMode back = round_trip(AuthorizeMode{kind, "kim@example.com", "e"});
        EXPECT_EQ(back.kind, kind);
        EXPECT_EQ(back.email, "kim@example.com");
        EXPECT_EQ(back.error, "e");
    }
    for (TlsVersion version : {TlsVersion::tls1_1, TlsVersion::tls1_2, TlsVersion::tls1_3})
        EXPECT_EQ(round_trip(version), version) << json(version);
}

TEST(WireForms, OptionsAccountAndRecordedRequestKeepEveryField) {
    const Options options{.port = 30613,
                          .fixtures = "/tmp/f 1",
                          .cert = "/c/server.pem",
                          .key = "/c/server.key",
                          .keep_alive_seconds = 1,
                          .max_tls = TlsVersion::tls1_2};
    const Options o = round_trip(options);
    EXPECT_EQ(o.port, options.port);
    EXPECT_EQ(o.fixtures, options.fixtures);
    EXPECT_EQ(o.cert, options.cert);
    EXPECT_EQ(o.key, options.key);
    EXPECT_EQ(o.keep_alive_seconds, options.keep_alive_seconds);
    EXPECT_EQ(o.max_tls, options.max_tls);

    const Account a = round_trip(Account{"mei@example.com", "secret pw", "acct-42"});
    EXPECT_EQ(a.email, "mei@example.com");
    EXPECT_EQ(a.password, "secret pw");
    EXPECT_EQ(a.account_id, "acct-42");

    // The header x-a appears twice, so a form keyed by name would drop one value and fail the
    // check below.
    RecordedRequest request{.route = Route::token,
                            .tls_version = "TLSv1.3",
                            .method = "POST",
                            .version = "HTTP/1.1",
                            .remote_port = 50123,
                            .target = "/api/desktop/v1/auth/token?x=%20",
                            .headers = {{"accept", "*/*"}, {"x-a", "1"}, {"x-a", "2"}},
                            .body = all_bytes()};
    const RecordedRequest r = round_trip(request);
    EXPECT_EQ(r.route, request.route);
    EXPECT_EQ(r.tls_version, request.tls_version);
    EXPECT_EQ(r.method, request.method);
    EXPECT_EQ(r.version, request.version);
    EXPECT_EQ(r.remote_port, request.remote_port);
    EXPECT_EQ(r.target, request.target);
    EXPECT_EQ(r.headers, request.headers);  // a repeated header stays repeated
    EXPECT_EQ(r.body, request.body);
}

TEST(WireForms, AMissingMemberIsRefused) {
    json reply = Reply{};
    // Without "fault" the conversion throws the library's own exception; a missing member is
    // refused, not defaulted.
    reply.erase("fault");
    EXPECT_THROW(reply.get<Reply>(), json::exception);
    json bad_body = Reply{.body = "x"};
    // A body that is not base64 fails with std::invalid_argument, not with a json exception, when
    // the Reply is read.
    bad_body["body"] = "not base64!";
    EXPECT_THROW(bad_body.get<Reply>(), std::invalid_argument);
}

}  // namespace
}  // namespace vakr::devservice
