#include "oauth/loopback_receiver.h"

#include <array>
#include <optional>
#include <random>

#include "oauth/answer_page.h"
#include "oauth/callback_request.h"

#include "platform/socket.h"

namespace vakr::oauth {

using asio::ip::tcp;

namespace {

// A pause after a failed accept, so that a persistent failure does not spin.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(20);
constexpr int kListenBacklog = 16;

// The browser launcher and anything it starts must not inherit our sockets.
template <class Socket>
void keep_from_children(Socket& socket) {
    platform::keep_socket_from_children(
        static_cast<platform::NativeSocket>(socket.native_handle()));
}

asio::io_context& context_of(tcp::socket& socket) {
    return static_cast<asio::io_context&>(
        asio::query(socket.get_executor(), asio::execution::context));
}

// What a wait of accept_callback looks at besides its own operation. Both flags are set by
// handlers on the receiver's own loop: the deadline's timer and a cancellation posted to it.
struct Interrupts {
    bool cancel_seen = false;      // taken from the signal, not yet acted upon
    bool deadline_passed = false;  // the timer fired; it stays passed
    std::minstd_rand random{std::random_device{}()};
};

enum class Interrupt { None, Cancelled, Deadline };

// Runs the context until the operation has finished, or (with interrupts) until a cancellation
// or the deadline is taken instead. It sleeps in the loop until some handler runs: nothing is
// looked at on a timer. When several are ready at once, one is picked at random so that none
// of them can be starved. After an interruption `abort` is called and the context runs until
// the operation's handlers are done, since they refer to the caller's locals.
template <class Finished, class Abort>
Interrupt drive(asio::io_context& context, Finished finished, Abort abort, Interrupts* interrupts) {
    context.restart();
    for (;;) {
        std::array<Interrupt, 3> ready{};
        std::size_t count = 0;
        if (finished())
            ready[count++] = Interrupt::None;
        if (interrupts != nullptr && interrupts->cancel_seen)
            ready[count++] = Interrupt::Cancelled;
        if (interrupts != nullptr && interrupts->deadline_passed)
            ready[count++] = Interrupt::Deadline;
        if (count > 0) {
            const Interrupt pick = count == 1 ? ready[0]
                                              : ready[std::uniform_int_distribution<std::size_t>(
                                                    0, count - 1)(interrupts->random)];
            if (pick == Interrupt::None)
                return pick;
            if (pick == Interrupt::Cancelled)
                interrupts->cancel_seen = false;
            abort();
            while (!finished()) {
                if (context.run_one() == 0)
                    break;
            }
            return pick;
        }
        // No work left means no handler can finish the operation any more; don't spin.
        if (context.run_one() == 0)
            return Interrupt::None;
    }
}

// While it lives, a cancellation wakes the receiver's loop: the canceller posts a handler that
// takes the cancellation there, so the flag is only ever touched on the loop's own thread.
class CancelWake {
  public:
    CancelWake(asio::io_context& context, const CancelWatch& cancel, Interrupts& interrupts)
        : cancel_(cancel) {
        auto take = [this, &interrupts] {
            if (!interrupts.cancel_seen && cancel_.take && cancel_.take())
                interrupts.cancel_seen = true;
        };
        if (cancel_.watch)
            cancel_.watch([&context, take] { asio::post(context, take); });
        take();  // one stored before the watch began
    }
    ~CancelWake() {
        if (cancel_.watch)
            cancel_.watch({});
    }
    CancelWake(const CancelWake&) = delete;
    CancelWake& operator=(const CancelWake&) = delete;

  private:
    const CancelWatch& cancel_;
};

// One read of a request head: a chain of reads of at most kReadChunk bytes under one timer.
class HeadRead {
  public:
    HeadRead(tcp::socket& socket, std::string& head, SteadyTime limit)
        : socket_(socket), head_(head), timer_(socket.get_executor()) {
        timer_.expires_at(limit);
        timer_.async_wait([this](const std::error_code& error) {
            timer_pending_ = false;
            if (!error && reading_) {
                timed_out_ = true;
                std::error_code ignored;
                socket_.cancel(ignored);
            }
        });
        next();
    }

    bool finished() const { return !reading_ && !timer_pending_; }

    void abort() {
        aborted_ = true;
        std::error_code ignored;
        socket_.cancel(ignored);
        timer_.cancel();
    }

    const std::optional<CallbackResult>& failure() const { return failure_; }

  private:
    void next() {
        if (timed_out_)
            return fail(CallbackResult::http_error(408, "Timeout"));
        if (aborted_)
            return finish();
        switch (check_request_head(head_)) {
            case HeadCheck::Complete:
                return finish();
            case HeadCheck::TooLarge:
                return fail(CallbackResult::http_error(431, "Request too large"));
            case HeadCheck::NeedMore:
                break;
        }
        socket_.async_read_some(asio::buffer(chunk_),
                                [this](const std::error_code& error, std::size_t got) {
                                    if (timed_out_)
                                        return fail(CallbackResult::http_error(408, "Timeout"));
                                    if (aborted_)
                                        return finish();
                                    if (error || got == 0)
                                        return fail(CallbackResult::http_error(400, "Bad request"));
                                    head_.append(chunk_.data(), got);
                                    next();
                                });
    }

    void fail(CallbackResult result) {
        failure_ = std::move(result);
        finish();
    }

    void finish() {
        reading_ = false;
        timer_.cancel();
    }

    tcp::socket& socket_;
    std::string& head_;
    asio::steady_timer timer_;
    std::array<char, kReadChunk> chunk_{};
    std::optional<CallbackResult> failure_;
    bool reading_ = true;
    bool timer_pending_ = true;
    bool timed_out_ = false;
    bool aborted_ = false;
};

// Reads one callback; with interrupts, a cancellation or the deadline may end it first.
std::optional<CallbackResult> read_callback_interruptible(tcp::socket& socket,
                                                          std::string_view expected_state,
                                                          const ReceiverTimes& times,
                                                          Interrupts* interrupts,
                                                          Interrupt& interrupted) {
    std::string head;
    head.reserve(kReadChunk);
    HeadRead read(socket, head, std::chrono::steady_clock::now() + times.read_head);
    interrupted = drive(
        context_of(socket), [&] { return read.finished(); }, [&] { read.abort(); }, interrupts);
    if (interrupted != Interrupt::None)
        return std::nullopt;
    if (read.failure())
        return *read.failure();
    return parse_callback_request(head, expected_state);
}

bool is_loopback_peer(const tcp::socket& socket) {
    std::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error)
        return false;
    const auto address = peer.address();
    if (address.is_v4())
        return address.to_v4().to_bytes()[0] == 127;
    return address.is_v6() && address.to_v6() == asio::ip::address_v6::loopback();
}

void close_quietly(tcp::socket& socket) {
    std::error_code ignored;
    socket.close(ignored);
}

}  // namespace

struct LoopbackListener::Parts {
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
};

LoopbackListener::LoopbackListener(std::unique_ptr<Parts> parts, std::uint16_t port)
    : parts_(std::move(parts)), port_(port) {}
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&&) noexcept = default;
LoopbackListener::~LoopbackListener() {
    close();
}

Result<LoopbackListener> LoopbackListener::open() {
    auto parts = std::make_unique<Parts>();
    std::error_code error;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    parts->acceptor.open(endpoint.protocol(), error);
    if (!error)
        keep_from_children(parts->acceptor);
    if (!error)
        parts->acceptor.bind(endpoint, error);
    if (!error)
        parts->acceptor.listen(kListenBacklog, error);
    if (error)
        return fail(error.message());
    const auto local = parts->acceptor.local_endpoint(error);
    if (error)
        return fail(error.message());
    return LoopbackListener(std::move(parts), local.port());
}

asio::ip::tcp::acceptor& LoopbackListener::acceptor() {
    return parts_->acceptor;
}

void LoopbackListener::close() {
    if (!parts_)
        return;
    std::error_code ignored;
    parts_->acceptor.close(ignored);
}

std::optional<CallbackResult> read_request_head(tcp::socket& connection, std::string& head,
                                                SteadyTime limit) {
    HeadRead read(connection, head, limit);
    drive(
        context_of(connection), [&] { return read.finished(); }, [&] { read.abort(); }, nullptr);
    return read.failure();
}

CallbackResult read_callback(tcp::socket& connection, std::string_view expected_state,
                             const ReceiverTimes& times) {
    Interrupt interrupted = Interrupt::None;
    return *read_callback_interruptible(connection, expected_state, times, nullptr, interrupted);
}

void write_response(tcp::socket& connection, std::string_view head, std::string_view body,
                    SteadyTime limit) {
    asio::steady_timer timer(connection.get_executor());
    bool writing = true;
    bool timer_pending = true;
    bool timed_out = false;
    auto finish = [&] {
        writing = false;
        timer.cancel();
    };
    timer.expires_at(limit);
    timer.async_wait([&](const std::error_code& error) {
        timer_pending = false;
        if (!error && writing) {
            timed_out = true;
            std::error_code ignored;
            connection.cancel(ignored);
        }
    });
    // A failed head does not stop the body; running out of time stops everything.
    asio::async_write(connection, asio::buffer(head), [&](const std::error_code&, std::size_t) {
        if (timed_out)
            return finish();
        asio::async_write(connection, asio::buffer(body), [&](const std::error_code&, std::size_t) {
            if (!timed_out) {
                std::error_code ignored;
                connection.shutdown(tcp::socket::shutdown_send, ignored);
            }
            finish();
        });
    });
    drive(
        context_of(connection), [&] { return !writing && !timer_pending; }, [] {}, nullptr);
}

void send_loopback_response(tcp::socket& connection, std::uint16_t status, std::string_view text,
                            const ReceiverTimes& times) {
    const std::string body = answer_page_body(text);
    const std::string head = answer_page_head(status, body.size());
    write_response(connection, head, body, std::chrono::steady_clock::now() + times.write_answer);
}

CallbackResult accept_callback(LoopbackListener listener, std::string_view expected_state,
                               const CancelWatch& cancel, SteadyTime deadline,
                               const ReceiverTimes& times) {
    auto& acceptor = listener.acceptor();
    auto& context = static_cast<asio::io_context&>(
        asio::query(acceptor.get_executor(), asio::execution::context));
    Interrupts interrupts;
    asio::steady_timer deadline_timer(context);
    deadline_timer.expires_at(deadline);
    deadline_timer.async_wait([&interrupts](const std::error_code& error) {
        if (!error)
            interrupts.deadline_passed = true;
    });
    const CancelWake wake(context, cancel, interrupts);

    auto interrupted_result = [](Interrupt why) {
        return why == Interrupt::Cancelled ? CallbackResult::cancelled()
                                           : CallbackResult::timeout();
    };

    for (;;) {
        tcp::socket connection(context);
        bool accepted = false;
        std::error_code accept_error;
        acceptor.async_accept(connection, [&](const std::error_code& error) {
            accept_error = error;
            accepted = true;
        });
        const Interrupt why = drive(
            context, [&] { return accepted; },
            [&] {
                std::error_code ignored;
                acceptor.cancel(ignored);
            },
            &interrupts);
        if (why != Interrupt::None)
            return interrupted_result(why);

        if (accept_error) {
            asio::steady_timer pause(context, kAcceptRetryPause);
            bool paused = false;
            pause.async_wait([&](const std::error_code&) { paused = true; });
            const Interrupt during = drive(
                context, [&] { return paused; }, [&] { pause.cancel(); }, &interrupts);
            if (during != Interrupt::None)
                return interrupted_result(during);
            continue;
        }
        keep_from_children(connection);
        if (!is_loopback_peer(connection)) {
            close_quietly(connection);
            continue;
        }

        Interrupt during_read = Interrupt::None;
        auto result = read_callback_interruptible(connection, expected_state, times, &interrupts,
                                                  during_read);
        if (during_read != Interrupt::None) {
            close_quietly(connection);
            return interrupted_result(during_read);
        }
        if (result->kind == CallbackResult::Kind::HttpError) {
            send_loopback_response(connection, result->status, result->text, times);
            close_quietly(connection);
            continue;
        }
        send_loopback_response(
            connection, 200,
            result->kind == CallbackResult::Kind::Code ? kPageSignedIn : kPageSignInCancelled,
            times);
        close_quietly(connection);
        listener.close();
        return std::move(*result);
    }
}

}  // namespace vakr::oauth
