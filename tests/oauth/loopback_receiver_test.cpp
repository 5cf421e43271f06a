/*
 * Tests the loopback receiver that waits for the browser's redirect to /callback. accept_callback
 * takes an open LoopbackListener, the expected state, a cancel watch, a deadline and
 * per-connection times, and returns a CallbackResult. The Receiver helper runs it on an async
 * thread, so that a test can play the browser with RawClient, read the raw answer and then collect
 * the result; its destructor cancels and waits. A table of requests checks each answer and whether
 * it ends the wait. Further tests cover cancellation, deadlines, what a full receiver drops, the
 * exact answer bytes, and write_response on a socket pair.
 */
#include "oauth/loopback_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "oauth/answer_page.h"
#include "oauth/callback_request.h"
#include "oauth/support/loopback_peers.h"
#include "oauth/support/raw_client.h"
#include "service/cancel_signal.h"

namespace vakr::oauth {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::RawClient;
using Kind = CallbackResult::Kind;

// A state value that holds '-' and '_'; rows that set no state of their own expect it.
constexpr std::string_view kState = "Qx7-_kL0state";
// A 43-character code that the valid callbacks carry.
const std::string kCode43 = "SplxlOBeZQQYbYS6WxSbIA-abcdefghijklmnopqrst";

// Builds a bare GET head that ends in the empty line. The version is a parameter, so that rows can
// send versions the receiver refuses.
std::string get(std::string_view target, std::string_view version = "HTTP/1.1") {
    return "GET " + std::string(target) + " " + std::string(version) +
           "\r\nHost: 127.0.0.1\r\n\r\n";
}

// The query goes in as given, so each row chooses its own encoding.
std::string callback(std::string_view query) {
    return get("/callback?" + std::string(query));
}

std::string valid_callback() {
    return callback("code=" + kCode43 + "&state=" + std::string(kState));
}

// A receiver running accept_callback on a thread of its own.
class Receiver {
  public:
    // The short head time of 400 ms keeps the rows that wait on a silent or partial head fast,
    // while the 20 s wait is long enough that no row ends by its deadline.
    explicit Receiver(std::string expected_state = std::string(kState),
                      std::chrono::steady_clock::duration wait = 20s,
                      ReceiverTimes times = {.read_head = 400ms, .write_answer = 2s}) {
        auto listener = LoopbackListener::open();
        EXPECT_TRUE(listener.has_value());
        // The port is read before the listener is moved into the receiving thread.
        port_ = listener->port();
        // The lambda is mutable so that the listener it owns can be moved on into accept_callback.
        // The deadline is counted from the moment the thread runs.
        result_ = std::async(std::launch::async, [this, l = std::move(*listener), expected_state,
                                                  wait, times]() mutable {
            return accept_callback(std::move(l), expected_state, watch_signal(cancel_),
                                   std::chrono::steady_clock::now() + wait, times);
        });
    }
    // A receiver whose result was never taken is cancelled and waited for, so its thread never
    // outlives cancel_. Once result() has taken the result, the future is no longer valid and this
    // does nothing.
    ~Receiver() {
        if (result_.valid()) {
            cancel_->notify();
            result_.wait();
        }
    }

    std::uint16_t port() const { return port_; }
    void cancel() { cancel_->notify(); }
    // Returns nothing if the receiver has not ended within limit. get() then leaves the future
    // empty, so a result can be taken only once.
    std::optional<CallbackResult> result(std::chrono::milliseconds limit = 10s) {
        if (result_.wait_for(limit) != std::future_status::ready)
            return std::nullopt;
        return result_.get();
    }
    // Polls without waiting.
    bool finished() const { return result_.wait_for(0s) == std::future_status::ready; }

  private:
    std::uint16_t port_ = 0;
    std::shared_ptr<service::CancelSignal> cancel_ = std::make_shared<service::CancelSignal>();
    std::future<CallbackResult> result_;
};

// The status line the receiver must send for each status that a row uses. An unlisted status
// yields "?" and can never match.
std::string status_line(std::uint16_t status) {
    const char* phrase = status == 200   ? "OK"
                         : status == 400 ? "Bad Request"
                         : status == 404 ? "Not Found"
                         : status == 405 ? "Method Not Allowed"
                         : status == 408 ? "Request Timeout"
                         : status == 414 ? "URI Too Long"
                         : status == 431 ? "Request Header Fields Too Large"
                                         : "?";
    return "HTTP/1.1 " + std::to_string(status) + " " + phrase;
}

// Whole sends the request and keeps the sending side open, HalfClose shuts the sending side after
// the request, and Nothing sends no bytes at all.
enum class Send { Whole, HalfClose, Nothing };

// One request and what must follow it: the status, the text inside the page's paragraph and, for
// requests that end the wait, the result. expected_state is the state the receiver is started
// with.
struct Row {
    const char* name;
    std::string request;
    std::uint16_t status;
    std::string page_text;
    std::optional<CallbackResult> outcome;  // set when the request ends the wait
    Send send = Send::Whole;
    std::string expected_state = std::string(kState);
};

// gtest prints a row by its name in failure messages.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

CallbackResult code(std::string value) {
    return CallbackResult::code(std::move(value));
}

std::vector<Row> rows() {
    const std::string state(kState);
    // The same length, with the last character changed to X.
    const std::string wrong_last = state.substr(0, state.size() - 1) + "X";
    // Every byte of the state is written as %XX in upper-case hex, for example 'Q' (0x51) as %51,
    // so it decodes back to the state.
    std::string percent_state;
    for (unsigned char c : state) {
        static const char* hex = "0123456789ABCDEF";
        percent_state += '%';
        percent_state += hex[c >> 4];
        percent_state += hex[c & 15];
    }
    // The code limit sits between these two: 512 bytes are accepted, and 513 are refused as a
    // missing code.
    const std::string code512(512, 'c');
    const std::string code513(513, 'c');
    // 70 characters, of which the failure result keeps only the first 60.
    const std::string long_error(70, 'e');
    // A head of 8,192 bytes that has line ends but never the empty line.
    std::string big_head = "GET /callback HTTP/1.1\r\n";
    while (big_head.size() < 8192)
        big_head += "X-Pad: aaaaaaaaaaaaaaaa\r\n";
    // Cut to exactly 8,192 bytes. Should the cut land just after a CR, that CR is replaced, so the
    // head does not end in half a line end.
    big_head.resize(8192);
    if (big_head.ends_with("\r"))
        big_head.back() = 'a';
    // A request line padded to 5,000 bytes. Without its line end it is refused as a head too large
    // (431); with its line end, as a URI too long (414).
    std::string long_line = "GET /callback?code=x&state=" + state + "&pad=";
    long_line.resize(5000, 'p');

    // These rules are pinned down by the rows. Of repeated state or code parameters, the first one
    // counts. An error parameter wins over a code and ends the wait with a failure whose text has
    // control characters removed, the encoded U+0085 included, and is cut to 60 characters. A
    // wrong state is refused with 400 even for access_denied.
    return {
        {"code with HTTP/1.1", valid_callback(), 200, std::string(kPageSignedIn), code(kCode43)},
        {"code with HTTP/1.0", get("/callback?code=" + kCode43 + "&state=" + state, "HTTP/1.0"),
         200, std::string(kPageSignedIn), code(kCode43)},
        {"version HTTP/2", get("/callback?code=a&state=" + state, "HTTP/2"), 400, "Bad request"},
        {"version HTTP/1", get("/callback?code=a&state=" + state, "HTTP/1"), 400, "Bad request"},
        {"POST", "POST /callback?code=a&state=" + state + " HTTP/1.1\r\n\r\n", 405,
         "Method not allowed"},
        {"lower-case get", "get /callback?code=a&state=" + state + " HTTP/1.1\r\n\r\n", 405,
         "Method not allowed"},
        {"path with a trailing slash", get("/callback/?code=a&state=" + state), 404, "Not found"},
        {"other path", get("/favicon.ico"), 404, "Not found"},
        {"two spaces after the method",
         "GET  /callback?code=a&state=" + state + " HTTP/1.1\r\n\r\n", 400, "Bad request"},
        {"a fourth part", "GET /callback?code=a&state=" + state + " HTTP/1.1 x\r\n\r\n", 400,
         "Bad request"},
        {"request line not UTF-8", "GET /callback?code=\xff&state=" + state + " HTTP/1.1\r\n\r\n",
         400, "Bad request"},
        {"target not a URL", get(":99999/callback?code=a&state=" + state), 400, "Bad request"},
        {"empty head", "\r\n\r\n", 400, "Bad request"},
        {"state missing", callback("code=abc"), 400, "Invalid state"},
        {"state differs in its last character", callback("code=abc&state=" + wrong_last), 400,
         "Invalid state"},
        {"state one character longer", callback("code=abc&state=" + state + "x"), 400,
         "Invalid state"},
        {"state one character shorter",
         callback("code=abc&state=" + state.substr(0, state.size() - 1)), 400, "Invalid state"},
        {"state given twice, the first right", callback("code=abc&state=" + state + "&state=zz"),
         200, std::string(kPageSignedIn), code("abc")},
        {"state given twice, the first wrong", callback("code=abc&state=zz&state=" + state), 400,
         "Invalid state"},
        {"state percent-encoded", callback("code=abc&state=" + percent_state), 200,
         std::string(kPageSignedIn), code("abc")},
        {"state plus-encoded", callback("code=abc&state=two+words"), 200,
         std::string(kPageSignedIn), code("abc"), Send::Whole, "two words"},
        {"neither code nor error", callback("state=" + state), 400, "Missing code"},
        {"empty code", callback("code=&state=" + state), 400, "Missing code"},
        {"code of 512 bytes", callback("code=" + code512 + "&state=" + state), 200,
         std::string(kPageSignedIn), code(code512)},
        {"code of 513 bytes", callback("code=" + code513 + "&state=" + state), 400, "Missing code"},
        {"code given twice", callback("code=first&code=second&state=" + state), 200,
         std::string(kPageSignedIn), code("first")},
        {"code percent- and plus-encoded", callback("code=a%2Fb+c&state=" + state), 200,
         std::string(kPageSignedIn), code("a/b c")},
        {"access denied", callback("error=access_denied&state=" + state), 200,
         std::string(kPageSignInCancelled), CallbackResult::denied()},
        {"access denied with a wrong state", callback("error=access_denied&state=zz"), 400,
         "Invalid state"},
        {"other error wins over a code", callback("code=abc&error=server_error&state=" + state),
         200, std::string(kPageSignInCancelled), CallbackResult::failed("server_error")},
        {"error with control characters", callback("error=bad%07th%0Aing%C2%85!&state=" + state),
         200, std::string(kPageSignInCancelled), CallbackResult::failed("badthing!")},
        {"error of 70 characters", callback("error=" + long_error + "&state=" + state), 200,
         std::string(kPageSignInCancelled), CallbackResult::failed(std::string(60, 'e'))},
        {"error of only control characters", callback("error=%01%02&state=" + state), 200,
         std::string(kPageSignInCancelled), CallbackResult::failed("")},
        {"silent peer", "", 408, "Timeout", std::nullopt, Send::Nothing},
        {"part of a head, then the end", "GET /callback?code=abc", 400, "Bad request", std::nullopt,
         Send::HalfClose},
        {"head of 8,192 bytes without its end", big_head, 431, "Request too large"},
        {"request line of 5,000 bytes, line end not yet sent", long_line, 431, "Request too large"},
        {"request line of 5,000 bytes with its line end", long_line + "\r\n\r\n", 414,
         "Request too large"},
    };
}

class ReceiverTable : public ::testing::TestWithParam<Row> {};

// For each row: connect, send, half-close if the row asks, and read until the receiver closes.
// Then check the exact status line, a Content-Length equal to the body's size, and the row's text
// as the page's last paragraph.
TEST_P(ReceiverTable, AnswersAndGoesOnOrEnds) {
    const Row& row = GetParam();
    Receiver receiver(row.expected_state);
    {
        // The enclosing scope closes the client before the receiver's state is examined.
        RawClient client(receiver.port());
        ASSERT_TRUE(client.connected());
        if (!row.request.empty()) {
            ASSERT_TRUE(client.send(row.request));
        }
        if (row.send == Send::HalfClose)
            client.finish_sending();
        const auto bytes = client.read_all();
        ASSERT_TRUE(bytes.has_value()) << "no answer";
        const auto answer = testing::split_answer(*bytes);
        ASSERT_TRUE(answer.has_value()) << *bytes;
        EXPECT_EQ(answer->status, row.status) << answer->status_line;
        EXPECT_EQ(answer->status_line, status_line(row.status));
        ASSERT_TRUE(answer->content_length.has_value());
        EXPECT_EQ(*answer->content_length, answer->body.size());
        EXPECT_NE(answer->body.find("<p>" + row.page_text + "</p></body></html>"),
                  std::string::npos)
            << answer->body;
    }

    // A request that ends the wait must give the expected result and leave the port closed.
    if (row.outcome) {
        const auto result = receiver.result();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, *row.outcome);
        EXPECT_TRUE(testing::connection_refused(receiver.port()));
        return;
    }

    // An error answer does not end the wait: the next, valid, callback still gets through.
    EXPECT_FALSE(receiver.finished());
    // A space in the expected state is sent as '+', which the receiver decodes back to the space;
    // only the plus-encoded row has one.
    std::string state_value = row.expected_state;
    std::replace(state_value.begin(), state_value.end(), ' ', '+');
    RawClient again(receiver.port());
    ASSERT_TRUE(again.connected());
    ASSERT_TRUE(again.send(callback("code=after&state=" + state_value)));
    const auto bytes = again.read_all();
    ASSERT_TRUE(bytes.has_value());
    const auto answer = testing::split_answer(*bytes);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    const auto result = receiver.result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, CallbackResult::code("after"));
}

// gtest test names allow only letters, digits and underscores, so every other character becomes
// '_'. For example, "code with HTTP/1.1" becomes code_with_HTTP_1_1.
INSTANTIATE_TEST_SUITE_P(Requests, ReceiverTable, ::testing::ValuesIn(rows()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Pins the whole answer to a stray path byte for byte: the header order, the security headers,
// Connection: close, and a Content-Length counted from the body, with nothing after the page.
TEST(LoopbackAnswer, IsTheExactPage) {
    Receiver receiver;
    RawClient client(receiver.port());
    ASSERT_TRUE(client.send(get("/nowhere")));
    const auto bytes = client.read_all();
    ASSERT_TRUE(bytes.has_value());
    const std::string body =
        "<!doctype html><html lang=\"zh-HK\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>VAKR</title></head><body "
        "style=\"font-family:system-ui,sans-serif;text-align:center;margin-top:20vh\"><p>Not "
        "found</p></body></html>";
    const std::string expected =
        "HTTP/1.1 404 Not Found\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) +
        "\r\n"
        "Cache-Control: no-store\r\n"
        "Pragma: no-cache\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "X-Frame-Options: DENY\r\n"
        "Referrer-Policy: no-referrer\r\n"
        "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'\r\n"
        "Connection: close\r\n"
        "\r\n" +
        body;
    EXPECT_EQ(*bytes, expected);
}

// A cancel stored before accept_callback is entered ends it within two seconds of the start, and
// the listener is closed when it returns.
TEST(LoopbackWait, CancelledBeforeTheWaitEndsItAtOnce) {
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener.has_value());
    const auto port = listener->port();
    auto signal = std::make_shared<service::CancelSignal>();
    signal->notify();  // stored: nobody waits yet
    const auto started = std::chrono::steady_clock::now();
    const auto result = accept_callback(std::move(*listener), kState, watch_signal(signal),
                                        std::chrono::steady_clock::now() + 20s);
    EXPECT_EQ(result, CallbackResult::cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(testing::connection_refused(port));
}

// Cancelling ends the wait both with no connection and while a partial head is being read; a peer
// that is being read is closed without any answer.
TEST(LoopbackWait, CancelWhileIdleAndWhileReading) {
    for (const bool with_peer : {false, true}) {
        SCOPED_TRACE(with_peer ? "a silent peer is being read" : "nobody connected");
        // A long head time so that only the cancellation can end the read.
        Receiver receiver(std::string(kState), 20s, {.read_head = 15s, .write_answer = 2s});
        std::optional<RawClient> peer;
        if (with_peer) {
            peer.emplace(receiver.port());
            ASSERT_TRUE(peer->connected());
            ASSERT_TRUE(peer->send("GET /callback?code=abc"));
        }
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(receiver.finished());
        receiver.cancel();
        const auto result = receiver.result(3s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, CallbackResult::cancelled());
        if (peer) {
            // Closed without an answer.
            const auto bytes = peer->read_all(3s);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(*bytes, "");
        }
        EXPECT_TRUE(testing::connection_refused(receiver.port()));
    }
}

// A cancel signal's watch that counts how often the receiver looks at the signal and whether
// its wake-up is still installed.
class CountingWatch {
  public:
    // take counts each look at the signal and passes on to try_take; watch notes whether the
    // wake-up it is given is non-empty before installing it. Both capture this, so the
    // CountingWatch must outlive the receiver's use of the watch.
    CancelWatch watch() {
        return CancelWatch{
            .take =
                [this] {
                    ++takes;
                    return signal->try_take();
                },
            .watch =
                [this](std::function<void()> wake) {
                    installed = static_cast<bool>(wake);
                    signal->set_waker(std::move(wake));
                },
        };
    }

    std::shared_ptr<service::CancelSignal> signal = std::make_shared<service::CancelSignal>();
    std::atomic<int> takes{0};
    std::atomic<bool> installed{false};
};

TEST(LoopbackWait, SleepsUntilTheDeadlineOrACancelInsteadOfLookingAgainAndAgain) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled from another thread" : "until the deadline");
        auto listener = LoopbackListener::open();
        ASSERT_TRUE(listener.has_value());
        CountingWatch counting;
        const CancelWatch watch = counting.watch();
        std::jthread canceller;
        if (cancelled) {
            canceller = std::jthread([&] {
                std::this_thread::sleep_for(300ms);
                counting.signal->notify();
            });
        }
        // The deadline is 400 ms in the uncancelled round and 20 s in the cancelled one, where
        // only the notification after 300 ms can end the wait.
        const auto result =
            accept_callback(std::move(*listener), kState, watch,
                            std::chrono::steady_clock::now() + (cancelled ? 20s : 400ms));
        EXPECT_EQ(result, cancelled ? CallbackResult::cancelled() : CallbackResult::timeout());
        // Once at the start, and once more for the one notification: no looking in between.
        EXPECT_EQ(counting.takes, cancelled ? 2 : 1);
        // After the wait, the installed wake-up must have been replaced by an empty one.
        EXPECT_FALSE(counting.installed) << "the wake-up outlives the wait";
        // Assigning an empty jthread joins the canceller, which has already notified when
        // cancelled is true.
        canceller = {};
        counting.signal->notify();  // reaches no loop any more
        // Nobody took that notification, so it is still stored.
        EXPECT_TRUE(counting.signal->try_take());
    }
}

TEST(LoopbackWait, DeadlineWhileIdleAndWhileReading) {
    for (const bool with_peer : {false, true}) {
        SCOPED_TRACE(with_peer ? "a silent peer is being read" : "nobody connected");
        // The 300 ms deadline ends the wait even while a peer's head is being read under a 15 s
        // head time, and that peer is closed with no answer.
        Receiver receiver(std::string(kState), 300ms, {.read_head = 15s, .write_answer = 2s});
        std::optional<RawClient> peer;
        if (with_peer) {
            peer.emplace(receiver.port());
            ASSERT_TRUE(peer->connected());
        }
        const auto result = receiver.result(5s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, CallbackResult::timeout());
        if (peer) {
            const auto bytes = peer->read_all(3s);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(*bytes, "");
        }
        EXPECT_TRUE(testing::connection_refused(receiver.port()));
    }
}

TEST(LoopbackWait, ManyBadConnectionsDoNotOutlastTheDeadline) {
    // Peers that connect and stay silent, one after another: each costs one head time at most,
    // and the deadline still ends the wait on time.
    Receiver receiver(std::string(kState), 600ms, {.read_head = 250ms, .write_answer = 250ms});
    // Eight peers that never send; the result must still arrive within two seconds.
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < 8; ++i)
        peers.push_back(std::make_unique<RawClient>(receiver.port()));
    const auto started = std::chrono::steady_clock::now();
    const auto result = receiver.result(5s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, CallbackResult::timeout());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(LoopbackWait, SilentPeersDoNotHoldOffTheCallback) {
    // Another local user keeps connections open that never send a byte. With the real head
    // time, the callback that comes after them is still answered at once, not after each of
    // them has had its seconds in turn.
    Receiver receiver(std::string(kState), 60s, ReceiverTimes{});
    testing::SilentPeers silent(receiver.port(), 40);
    // Waits up to about a second, 100 rounds of 10 ms, for the silent connections to be in place.
    for (int i = 0; i < 100 && silent.connected() < 40; ++i)
        std::this_thread::sleep_for(10ms);
    const auto started = std::chrono::steady_clock::now();
    // The whole exchange must finish within four seconds.
    const auto bytes = testing::exchange_within(receiver.port(), valid_callback(), 4s);
    ASSERT_TRUE(bytes.has_value()) << "the callback was not answered within 4 s";
    const auto answer = testing::split_answer(*bytes);
    ASSERT_TRUE(answer.has_value()) << *bytes;
    EXPECT_EQ(answer->status, 200);
    const auto result = receiver.result(1s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, CallbackResult::code(kCode43));
    // The measured time is printed only, not checked.
    std::cout << "[ measured ] callback answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms behind " << silent.connected() << " silent connections\n";
}

TEST(LoopbackWait, AFullReceiverDropsAStalledRequestThenItsOldestSilentConnection) {
    // Eight connections are held without any of them being closed; a ninth pushes one out, chosen
    // by what each has sent.
    Receiver receiver(std::string(kState), 20s, {.read_head = 5s, .write_answer = 2s});
    // The oldest has sent part of a head and stopped; the next seven have sent nothing.
    RawClient talking(receiver.port());
    ASSERT_TRUE(talking.send("GET /callback?code=abc"));
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 7; ++i) {
        std::this_thread::sleep_for(20ms);  // an order of arrival
        silent.push_back(std::make_unique<RawClient>(receiver.port()));
    }
    std::this_thread::sleep_for(50ms);
    // Not readable within 20 ms means the receiver has neither answered nor closed the connection.
    EXPECT_FALSE(talking.readable(20ms)) << "closed before the receiver was full";
    for (const auto& peer : silent)
        EXPECT_FALSE(peer->readable(20ms)) << "closed before the receiver was full";

    // One more: a browser would have sent its whole request, so the stalled one goes first,
    // without an answer; the silent ones stay.
    RawClient first_newcomer(receiver.port());
    ASSERT_TRUE(first_newcomer.connected());
    // An empty read to the end means the stalled connection was closed with no answer.
    const auto stalled = talking.read_all(2s);
    ASSERT_TRUE(stalled.has_value()) << "the stalled request was kept";
    EXPECT_EQ(*stalled, "");
    for (const auto& peer : silent)
        EXPECT_FALSE(peer->readable(20ms)) << "a silent connection went before the stalled one";

    // And one more: the oldest of the silent ones goes, the rest stay.
    RawClient newcomer(receiver.port());
    ASSERT_TRUE(newcomer.connected());
    const auto closed = silent.front()->read_all(2s);
    ASSERT_TRUE(closed.has_value()) << "the oldest silent connection was kept";
    EXPECT_EQ(*closed, "");
    for (std::size_t i = 1; i < silent.size(); ++i)
        EXPECT_FALSE(silent[i]->readable(20ms)) << "silent connection " << i << " was closed";
    // Silent connections go oldest first, so the first newcomer, newer than all of them, is kept.
    EXPECT_FALSE(first_newcomer.readable(20ms)) << "the newer silent connection went first";

    // The newcomer is read like any other: its callback ends the wait.
    ASSERT_TRUE(newcomer.send(valid_callback()));
    const auto bytes = newcomer.read_all();
    ASSERT_TRUE(bytes.has_value());
    const auto answer = testing::split_answer(*bytes);
    ASSERT_TRUE(answer.has_value()) << *bytes;
    EXPECT_EQ(answer->status, 200);
    const auto result = receiver.result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, CallbackResult::code(kCode43));
    // The others are closed unanswered when the wait ends.
    const auto rest = silent.back()->read_all(2s);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(*rest, "");
}

// Which connection a newcomer pushes out when all are taken, by what each has sent so far.
TEST(ConnectionToDrop, ForeignThenStalledThenSilentOldestFirst) {
    // Each case lists what every connection has sent so far, in order of arrival. The expected
    // drop is foreign first, then stalled, then silent, each oldest first; fresh ones go only when
    // no other kind is left.
    struct Case {
        const char* name;
        std::vector<SentSoFar> sent;  // in the order of arrival: {read, waiting}
        std::size_t dropped;
    };
    const std::vector<Case> cases = {
        // A flood that sends one byte each, and a browser whose request has not come yet.
        {"one foreign byte each, the newest silent", {{"x", ""}, {"x", ""}, {"", "\x01"}, {}}, 0},
        {"a foreign one among requests",
         {{"GET /callback?", ""}, {"GET /", "c"}, {"POST /callback", ""}, {}},
         2},
        // A flood that sends the first byte of a request: a browser sends all of it at once.
        {"stalled requests before a silent one", {{}, {"G", ""}, {"G", ""}, {}}, 1},
        {"silent ones, oldest first", {{"", "GET /callback?code=a"}, {}, {}, {"", "G"}}, 1},
        // A request that waits to be read, or whose rest waits, goes last.
        {"only fresh requests, oldest first",
         {{"", "G"}, {"GET /c", "allback"}, {"", "GET /callback?code="}},
         0},
        {"a stalled one among fresh ones", {{"", "GET /"}, {"GET /callback", ""}, {"", "G"}}, 1},
        // A whole head read is about to be answered, or to end the wait.
        {"a whole head is no stalled one",
         {{"GET /callback?code=a&state=b HTTP/1.1\r\n\r\n", ""}, {}},
         1},
        // Foreign is judged on the first bytes, read or waiting.
        {"a near miss",
         {{"GET /callbacks", ""}, {"", "get /callback"}, {"GET  /", ""}, {"GET /", "x"}},
         1},
        {"another path", {{"GET /callback?", ""}, {"", "GET /favicon.ico"}}, 1},
        {"one connection", {{"", "GET /callback"}}, 0},
    };
    // connection_to_drop returns the index, in order of arrival, of the connection to close.
    for (const Case& c : cases)
        EXPECT_EQ(connection_to_drop(c.sent), c.dropped) << c.name;
}

TEST(ConnectionToDrop, WhatTheFirstBytesSay) {
    // Nothing read or waiting is silent. Bytes read with nothing more waiting are stalled. A
    // request start waiting to be read is fresh. Bytes that cannot begin the callback request,
    // judged on the read and waiting bytes together or on a bare line end, are foreign.
    EXPECT_EQ(prospect_of({}), Prospect::silent);
    EXPECT_EQ(prospect_of({"GET", ""}), Prospect::stalled);
    EXPECT_EQ(prospect_of({"", "GET /callback?code=x&state=y HTTP/1.1\r\n"}), Prospect::fresh);
    EXPECT_EQ(prospect_of({"GET /ca", "ll/back"}), Prospect::foreign);
    EXPECT_EQ(prospect_of({"", "\r\n"}), Prospect::foreign);
}

// Another local user floods the receiver: each of their connections sends a byte and waits,
// any byte or the first of a request. The browser's callback that comes in among them, on a
// connection that they push on before it has sent anything, is answered.
TEST(LoopbackWait, AFloodOfConnectionsThatSendAByteDoesNotPushTheCallbackOut) {
    // Two floods: "x" is foreign at once, and "G" is a stalled request start.
    for (const std::string byte : {"x", "G"}) {
        SCOPED_TRACE("the flood sends " + byte);
        Receiver receiver(std::string(kState), 20s, {.read_head = 5s, .write_answer = 2s});
        std::vector<std::unique_ptr<RawClient>> flood;
        // A failed ASSERT inside the lambda returns only from the lambda, so the loop goes on.
        const auto flood_one = [&] {
            flood.push_back(std::make_unique<RawClient>(receiver.port()));
            ASSERT_TRUE(flood.back()->send(byte));
        };
        // Eight flood connections, all read before the browser arrives.
        for (int i = 0; i < 8; ++i)
            flood_one();
        std::this_thread::sleep_for(100ms);  // every one of them has been read

        // The browser connects and stays silent. The seven flood connections that follow each push
        // out one flooding connection, never the silent browser.
        RawClient browser(receiver.port());
        ASSERT_TRUE(browser.connected());
        std::this_thread::sleep_for(50ms);
        for (int i = 0; i < 7; ++i)
            flood_one();
        std::this_thread::sleep_for(100ms);
        // Not readable: the browser's connection is still open and unanswered.
        EXPECT_FALSE(browser.readable(20ms)) << "the browser's connection was closed";

        ASSERT_TRUE(browser.send(valid_callback()));
        const auto bytes = browser.read_all(2s);
        ASSERT_TRUE(bytes.has_value());
        const auto answer = testing::split_answer(*bytes);
        ASSERT_TRUE(answer.has_value()) << "closed unanswered: \"" << *bytes << "\"";
        EXPECT_EQ(answer->status, 200);
        const auto result = receiver.result();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, CallbackResult::code(kCode43));
        // The oldest of the flood went first, without a word.
        const auto first = flood.front()->read_all(2s);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, "");
    }
}

// Two connections are read at once. The second one's complete callback is answered while the first
// one's head is still incomplete, and its code ends the wait.
TEST(LoopbackWait, ConnectionsAreReadSideBySideAndTheFirstCallbackWins) {
    Receiver receiver(std::string(kState), 20s, {.read_head = 5s, .write_answer = 2s});
    // The first connection's callback is not complete yet when the second one's is.
    RawClient first(receiver.port());
    ASSERT_TRUE(first.send("GET /callback?code=first&state=" + std::string(kState)));
    std::this_thread::sleep_for(50ms);
    RawClient second(receiver.port());
    ASSERT_TRUE(second.send(callback("code=second&state=" + std::string(kState))));
    const auto bytes = second.read_all(2s);
    ASSERT_TRUE(bytes.has_value()) << "the second connection waited for the first";
    const auto answer = testing::split_answer(*bytes);
    ASSERT_TRUE(answer.has_value()) << *bytes;
    EXPECT_EQ(answer->status, 200);
    const auto result = receiver.result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, CallbackResult::code("second"));
    // Too late: the first one's end of head finds its connection closed, unanswered.
    first.send(" HTTP/1.1\r\n\r\n");
    const auto late = first.read_all(2s);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(*late, "");
    EXPECT_TRUE(testing::connection_refused(receiver.port()));
}

TEST(LoopbackWait, EachConnectionHasItsOwnHeadTime) {
    // Three silent peers at once: each is answered 408 when its own time is up, not one
    // after the other.
    Receiver receiver(std::string(kState), 20s, {.read_head = 1s, .write_answer = 2s});
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < 3; ++i)
        peers.push_back(std::make_unique<RawClient>(receiver.port()));
    const auto started = std::chrono::steady_clock::now();
    for (auto& peer : peers) {
        const auto bytes = peer->read_all(5s);
        ASSERT_TRUE(bytes.has_value());
        const auto answer = testing::split_answer(*bytes);
        ASSERT_TRUE(answer.has_value()) << *bytes;
        EXPECT_EQ(answer->status, 408);
    }
    // One after the other would take three head times.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2200ms);
    // 408 answers do not end the wait.
    EXPECT_FALSE(receiver.finished());
}

TEST(LoopbackRead, HeadTimeRunsFromTheStartNotFromTheLastRead) {
    // A peer that trickles a head which never ends: each byte that arrives must not renew the
    // time for the head, or a slow peer could hold the receiver for ever.
    Receiver receiver(std::string(kState), 20s, {.read_head = 300ms, .write_answer = 2s});
    RawClient client(receiver.port());
    ASSERT_TRUE(client.connected());
    const std::string bytes =
        "GET /callback?code=abc&state=" + std::string(kState) + "&pad=" + std::string(64, 'p');
    const auto started = std::chrono::steady_clock::now();
    bool answered = false;
    // One byte at a time, with up to 40 ms for an answer after each. Sending all 111 bytes this
    // way would take over 4 s, far past the 300 ms head time.
    for (const char c : bytes) {
        if (!client.send(std::string_view(&c, 1)))
            break;
        if (client.readable(40ms)) {
            answered = true;
            break;
        }
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answered) << "no answer while the peer kept sending";
    EXPECT_LT(waited, 1500ms);
    const auto all = client.read_all();
    ASSERT_TRUE(all.has_value());
    const auto answer = testing::split_answer(*all);
    ASSERT_TRUE(answer.has_value()) << *all;
    EXPECT_EQ(answer->status, 408);
    EXPECT_FALSE(receiver.finished());
}

// A connected pair of sockets on one io_context: `server` is the receiver's side.
struct SocketPair {
    // The acceptor listens on an ephemeral loopback port from its construction, so the blocking
    // connect completes before accept is called.
    SocketPair() {
        asio::ip::tcp::acceptor acceptor(context,
                                         {asio::ip::address_v4::loopback(), std::uint16_t{0}});
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
    }
    asio::io_context context;
    asio::ip::tcp::socket server{context};
    asio::ip::tcp::socket client{context};
};

TEST(WriteResponse, WritesHeadThenBodyAndEndsTheSendingSide) {
    SocketPair pair;
    write_response(pair.server, "HTTP/1.1 200 OK\r\n\r\n", "<p>body</p>",
                   std::chrono::steady_clock::now() + 2s);
    // The server side stays open: only the shut-down sending direction can end the stream.
    std::error_code ended_by;
    const auto received = testing::read_to_end(pair.client, 3s, &ended_by);
    ASSERT_TRUE(received.has_value()) << "the stream did not end";
    // eof, rather than an error or a timeout, shows that the sending side was shut down in order.
    EXPECT_EQ(ended_by, asio::error::eof) << ended_by.message();
    EXPECT_EQ(*received, "HTTP/1.1 200 OK\r\n\r\n<p>body</p>");
}

TEST(WriteResponse, GivesUpAtItsLimitWhenThePeerDoesNotRead) {
    SocketPair pair;
    // Small buffers and an 8 MiB body (8 << 20 bytes) make the write block once the buffers fill,
    // because the client never reads.
    pair.server.set_option(asio::socket_base::send_buffer_size(4096));
    pair.client.set_option(asio::socket_base::receive_buffer_size(4096));
    const std::string body(8 << 20, 'b');
    const auto started = std::chrono::steady_clock::now();
    auto writing = std::async(std::launch::async, [&] {
        write_response(pair.server, "HTTP/1.1 200 OK\r\n\r\n", body, started + 200ms);
    });
    // The writer gets five seconds to return by its own 200 ms limit.
    const bool returned = writing.wait_for(5s) == std::future_status::ready;
    if (!returned) {
        // Unblock the writer so that the test can end.
        std::error_code ignored;
        pair.client.close(ignored);
        writing.wait();
    }
    ASSERT_TRUE(returned) << "the write went on past its limit";
    // Returning within two seconds shows that it stopped near its limit rather than running on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace vakr::oauth
