#include "oauth/loopback_receiver.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "oauth/answer_page.h"
#include "oauth/callback_request.h"

#include "platform/socket.h"

namespace vakr::oauth {

using asio::ip::tcp;

namespace {

// A pause after a failed accept, so that a persistent failure does not spin.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(20);
constexpr int kListenBacklog = 16;
// Connections read side by side. A peer holds one of them for its head time at most, and a
// newcomer that finds them all taken pushes out the one least like a browser's callback
// (connection_to_drop), so local peers cannot keep the browser's callback waiting.
constexpr std::size_t kMaxConnections = 8;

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

// Runs the context until the operation has finished. It sleeps in the loop until some handler
// runs: nothing is looked at on a timer.
template <class Finished>
void drive(asio::io_context& context, Finished finished) {
    context.restart();
    while (!finished()) {
        // No work left means no handler can finish the operation any more; don't spin.
        if (context.run_one() == 0)
            return;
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

// One answer: head, then body, then the end of the sending direction, under one timer.
class AnswerWrite {
  public:
    AnswerWrite(tcp::socket& socket, std::string_view head, std::string_view body, SteadyTime limit)
        : socket_(socket), timer_(socket.get_executor()) {
        timer_.expires_at(limit);
        timer_.async_wait([this](const std::error_code& error) {
            timer_pending_ = false;
            if (!error && writing_) {
                timed_out_ = true;
                std::error_code ignored;
                socket_.cancel(ignored);
            }
        });
        // A failed head does not stop the body; running out of time stops everything.
        asio::async_write(
            socket_, asio::buffer(head), [this, body](const std::error_code&, std::size_t) {
                if (timed_out_)
                    return finish();
                asio::async_write(socket_, asio::buffer(body),
                                  [this](const std::error_code&, std::size_t) {
                                      if (!timed_out_) {
                                          std::error_code ignored;
                                          socket_.shutdown(tcp::socket::shutdown_send, ignored);
                                      }
                                      finish();
                                  });
            });
    }

    bool finished() const { return !writing_ && !timer_pending_; }

  private:
    void finish() {
        writing_ = false;
        timer_.cancel();
    }

    tcp::socket& socket_;
    asio::steady_timer timer_;
    bool writing_ = true;
    bool timer_pending_ = true;
    bool timed_out_ = false;
};

// One accepted connection of a wait, from its head to its answer or its silent close.
struct Peer {
    explicit Peer(tcp::socket accepted) : socket(std::move(accepted)) { head.reserve(kReadChunk); }

    bool busy() const { return (read && !read->finished()) || (write && !write->finished()); }
    bool reading() const { return read && !read_done && !dropped; }

    tcp::socket socket;
    std::string head;
    std::optional<HeadRead> read;
    bool read_done = false;
    bool dropped = false;  // closed without an answer
    std::string answer_head;
    std::string answer_body;
    std::optional<AnswerWrite> write;
};

// The connections of one accept_callback: it keeps accepting while it reads up to
// kMaxConnections of them at once, each under its own head time, and answers each error
// itself. Everything runs in handlers on the listener's loop; the caller runs the loop and
// looks at `winner` after each handler.
class Peers {
  public:
    Peers(tcp::acceptor& acceptor, std::string_view expected_state, const ReceiverTimes& times)
        : acceptor_(acceptor),
          context_(static_cast<asio::io_context&>(
              asio::query(acceptor.get_executor(), asio::execution::context))),
          expected_state_(expected_state),
          times_(times),
          pause_(context_) {
        accept_next();
    }

    // After a handler: takes the outcome of every finished read, answers the errors and lets go
    // of the connections that are done. The first valid callback becomes the winner.
    void settle() {
        for (auto& peer : peers_) {
            if (peer->read && !peer->read_done && peer->read->finished()) {
                peer->read_done = true;
                if (!peer->dropped)
                    take_outcome(*peer);
            }
        }
        std::erase_if(peers_, [this](const std::unique_ptr<Peer>& peer) {
            if (peer->busy() || (peer.get() == winner_peer_))
                return false;
            if (!peer->dropped && !peer->read_done)
                return false;
            close_quietly(peer->socket);
            return true;
        });
    }

    const std::optional<CallbackResult>& winner() const { return winner_; }

    // Stops accepting and closes every connection still being read, unanswered. Answers being
    // written go on to their end or their own limit.
    void stop() {
        stopping_ = true;
        std::error_code ignored;
        acceptor_.cancel(ignored);
        pause_.cancel();
        for (auto& peer : peers_) {
            if (peer.get() != winner_peer_ && !peer->read_done)
                drop(*peer);
        }
    }

    // After stop(): writes the winner's answer.
    void answer_winner(std::string_view text) {
        for (auto& peer : peers_) {
            if (peer.get() == winner_peer_)
                answer(*peer, 200, text);
        }
        winner_peer_ = nullptr;
    }

    // After stop(): whether every handler that refers to this object has run.
    bool idle() const { return !accepting_ && !pausing_ && peers_.empty(); }

  private:
    void accept_next() {
        accepting_ = true;
        incoming_.emplace(context_);
        acceptor_.async_accept(*incoming_, [this](const std::error_code& error) {
            accepting_ = false;
            tcp::socket accepted = std::move(*incoming_);
            incoming_.reset();
            if (stopping_) {
                close_quietly(accepted);
                return;
            }
            if (error) {
                // A persistent failure (no descriptors left, say) must not spin.
                pausing_ = true;
                pause_.expires_after(kAcceptRetryPause);
                pause_.async_wait([this](const std::error_code&) {
                    pausing_ = false;
                    if (!stopping_)
                        accept_next();
                });
                return;
            }
            keep_from_children(accepted);
            if (is_loopback_peer(accepted)) {
                admit(std::move(accepted));
            } else {
                close_quietly(accepted);
            }
            accept_next();
        });
    }

    void admit(tcp::socket accepted) {
        const auto open = std::count_if(peers_.begin(), peers_.end(), [](const auto& peer) {
            return !peer->dropped && (peer->reading() || peer->write);
        });
        if (static_cast<std::size_t>(open) >= kMaxConnections)
            make_room();
        auto& peer = *peers_.emplace_back(std::make_unique<Peer>(std::move(accepted)));
        peer.read.emplace(peer.socket, peer.head,
                          std::chrono::steady_clock::now() + times_.read_head);
    }

    // The first bytes of what a connection has sent, as far as connection_to_drop needs them:
    // what was read, and what waits to be read. A connection accepted a moment ago has not been
    // read yet, but a browser's request is usually there already.
    static std::string waiting_bytes(Peer& peer) {
        std::error_code error;
        const std::size_t waiting = peer.socket.available(error);
        if (error || waiting == 0)
            return {};
        std::array<char, kCallbackRequestStart.size()> peeked{};
        const std::size_t got =
            peer.socket.receive(asio::buffer(peeked.data(), std::min(waiting, peeked.size())),
                                tcp::socket::message_peek, error);
        return error ? std::string() : std::string(peeked.data(), got);
    }

    void make_room() {
        std::vector<Peer*> candidates;
        std::vector<std::string> waiting;
        for (auto& peer : peers_) {
            if (!peer->reading())
                continue;
            candidates.push_back(peer.get());
            waiting.push_back(waiting_bytes(*peer));
        }
        if (candidates.empty())
            return;
        std::vector<SentSoFar> sent;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            sent.push_back({candidates[i]->head, waiting[i]});
        drop(*candidates[connection_to_drop(sent)]);
    }

    void drop(Peer& peer) {
        peer.dropped = true;
        if (peer.read)
            peer.read->abort();
        close_quietly(peer.socket);
    }

    void take_outcome(Peer& peer) {
        CallbackResult result = peer.read->failure()
                                    ? *peer.read->failure()
                                    : parse_callback_request(peer.head, expected_state_);
        if (result.kind == CallbackResult::Kind::HttpError) {
            answer(peer, result.status, result.text);
            return;
        }
        if (winner_) {
            drop(peer);  // a second valid callback in the same turn; the first one counts
            return;
        }
        winner_ = std::move(result);
        winner_peer_ = &peer;
    }

    void answer(Peer& peer, std::uint16_t status, std::string_view text) {
        peer.answer_body = answer_page_body(text);
        peer.answer_head = answer_page_head(status, peer.answer_body.size());
        peer.write.emplace(peer.socket, peer.answer_head, peer.answer_body,
                           std::chrono::steady_clock::now() + times_.write_answer);
    }

    tcp::acceptor& acceptor_;
    asio::io_context& context_;
    std::string_view expected_state_;
    const ReceiverTimes& times_;
    asio::steady_timer pause_;
    std::optional<tcp::socket> incoming_;
    std::vector<std::unique_ptr<Peer>> peers_;  // in the order of their arrival
    std::optional<CallbackResult> winner_;
    Peer* winner_peer_ = nullptr;
    bool accepting_ = false;
    bool pausing_ = false;
    bool stopping_ = false;
};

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
    drive(context_of(connection), [&] { return read.finished(); });
    return read.failure();
}

CallbackResult read_callback(tcp::socket& connection, std::string_view expected_state,
                             const ReceiverTimes& times) {
    std::string head;
    head.reserve(kReadChunk);
    if (auto failure =
            read_request_head(connection, head, std::chrono::steady_clock::now() + times.read_head))
        return std::move(*failure);
    return parse_callback_request(head, expected_state);
}

void write_response(tcp::socket& connection, std::string_view head, std::string_view body,
                    SteadyTime limit) {
    AnswerWrite write(connection, head, body, limit);
    drive(context_of(connection), [&] { return write.finished(); });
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

    Peers peers(acceptor, expected_state, times);
    // Lets every answer under way end and every aborted handler run: they refer to `peers`.
    auto wind_down = [&] {
        peers.settle();
        while (!peers.idle()) {
            if (context.run_one() == 0)
                break;
            peers.settle();
        }
    };

    context.restart();
    for (;;) {
        peers.settle();
        // When several are ready at once, one is picked at random so that none of them can be
        // starved.
        std::array<Interrupt, 3> ready{};
        std::size_t count = 0;
        if (peers.winner())
            ready[count++] = Interrupt::None;
        if (interrupts.cancel_seen)
            ready[count++] = Interrupt::Cancelled;
        if (interrupts.deadline_passed)
            ready[count++] = Interrupt::Deadline;
        if (count > 0) {
            const Interrupt pick = ready[count == 1 ? 0
                                                    : std::uniform_int_distribution<std::size_t>(
                                                          0, count - 1)(interrupts.random)];
            if (pick == Interrupt::None) {
                CallbackResult result = *peers.winner();
                peers.stop();
                peers.answer_winner(result.kind == CallbackResult::Kind::Code
                                        ? kPageSignedIn
                                        : kPageSignInCancelled);
                wind_down();
                listener.close();
                return result;
            }
            peers.stop();
            wind_down();
            return pick == Interrupt::Cancelled ? CallbackResult::cancelled()
                                                : CallbackResult::timeout();
        }
        // The deadline's timer is always pending here, so the loop never runs dry.
        if (context.run_one() == 0)
            return CallbackResult::timeout();
    }
}

}  // namespace vakr::oauth
