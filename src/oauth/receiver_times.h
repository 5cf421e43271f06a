#pragma once
// The time limits of the loopback receiver, replaceable so that tests need not wait seconds.

#include <chrono>

namespace vakr::oauth {

// The time allowed for reading one request head and, separately, for writing one answer.
struct ReceiverTimes {
    std::chrono::steady_clock::duration read_head = std::chrono::seconds(3);
    std::chrono::steady_clock::duration write_answer = std::chrono::seconds(3);
};

}  // namespace vakr::oauth
