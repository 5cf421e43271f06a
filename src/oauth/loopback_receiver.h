#pragma once
// The loopback HTTP receiver of a browser sign-in: it accepts connections on 127.0.0.1 and reads
// up to eight of them side by side, each under its own head time, until one of them is a valid
// callback or the sign-in is cancelled or runs out of time. A newcomer that finds all eight
// taken closes one whose first bytes no callback begins with, else one whose request began and
// stopped, else the oldest silent one, so local peers that connect and send nothing, anything
// else, or a request's first bytes cannot keep the browser out. Every wait runs on the
// listener's own io_context on the calling thread.

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "oauth/callback_result.h"
#include "oauth/receiver_times.h"

namespace vakr::oauth {

using SteadyTime = std::chrono::steady_clock::time_point;

// How a waiting receiver hears of a cancellation without looking again and again. `take` takes
// a stored cancellation without waiting (true when there was one). `watch` installs the function
// that the canceller calls, on its own thread, whenever a cancellation arrives (an empty function
// removes it); once `watch` returns, the function it replaced is not running and is not called
// again. Either may be empty: nothing then cancels.
struct CancelWatch {
    std::function<bool()> take;
    std::function<void(std::function<void()>)> watch;
};

// The watch of a shared signal with try_take() and set_waker(), such as a sign-in's cancel signal.
template <class Signal>
CancelWatch watch_signal(std::shared_ptr<Signal> signal) {
    return CancelWatch{
        .take = [signal] { return signal->try_take(); },
        .watch = [signal](std::function<void()> wake) { signal->set_waker(std::move(wake)); },
    };
}

// A TCP listener on 127.0.0.1 with a port that the system chose, on an io_context of its own.
class LoopbackListener {
  public:
    static Result<LoopbackListener> open();

    LoopbackListener(LoopbackListener&&) noexcept;
    LoopbackListener& operator=(LoopbackListener&&) noexcept;
    ~LoopbackListener();

    std::uint16_t port() const { return port_; }
    asio::ip::tcp::acceptor& acceptor();
    void close();

  private:
    struct Parts;
    explicit LoopbackListener(std::unique_ptr<Parts> parts, std::uint16_t port);
    std::unique_ptr<Parts> parts_;
    std::uint16_t port_ = 0;
};

// Waits for the callback and answers every request itself; the first valid callback wins and
// the connections still being read are then closed unanswered. Returns Code, Denied, Failed,
// Cancelled or Timeout, never HttpError. The listener is closed when it returns. The wait sleeps
// until a connection, the deadline's timer or a cancellation posted to the loop wakes it.
CallbackResult accept_callback(LoopbackListener listener, std::string_view expected_state,
                               const CancelWatch& cancel, SteadyTime deadline,
                               const ReceiverTimes& times = {});

// Reads and checks one request on an accepted connection (it writes nothing). The head must be
// complete within `times.read_head` of the call, else HttpError 408.
CallbackResult read_callback(asio::ip::tcp::socket& connection, std::string_view expected_state,
                             const ReceiverTimes& times = {});

// Reads into `head` until it holds a complete head. Returns nothing on success, or the
// HttpError (431 or 400) that ends the request; 408 when `limit` passes first.
std::optional<CallbackResult> read_request_head(asio::ip::tcp::socket& connection,
                                                std::string& head, SteadyTime limit);

// Writes the answer page with `status` and `text`, giving up after `times.write_answer`.
void send_loopback_response(asio::ip::tcp::socket& connection, std::uint16_t status,
                            std::string_view text, const ReceiverTimes& times = {});

// Writes head, then body, then shuts down the sending direction; a failed part does not stop
// the next one. Writing is abandoned at `limit`. Reports nothing.
void write_response(asio::ip::tcp::socket& connection, std::string_view head, std::string_view body,
                    SteadyTime limit);

}  // namespace vakr::oauth
