#pragma once
// How the crash soak judges what its commands answered: done, a refusal that the round's own
// steps explain, a sign that the service could not be reached or answered badly (a transport
// error, which no round explains), or a failure of another kind.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/support/program.h"

namespace vakr::e2e {

// What else of its round could have run before a command did. Commands that are open at the same
// time run in either order, so each fact covers the steps sent before it and those sent while it
// was open.
struct Overlap {
    bool other_sign_in = false;  // another login_browser was sent before this one's answer came
    bool open_sign_in = false;   // ... and was unanswered at some moment while this one was open
    bool logout = false;         // a logout was open at its sending, or was sent while it was open
    bool signed_in = false;      // when it was sent: a sign-in had succeeded, no logout since
};

enum class Verdict {
    done,
    refusal,      // the program refused as the round's steps explain: does not count
    transport,    // the service could not be reached, or answered what it never answers
    unexplained,  // failed for a reason that nothing in the round explains
};

const char* verdict_name(Verdict verdict);

// An answer to `command` (snapshot and refresh answers are read for their notices).
Verdict judge_answer(std::string_view command, const Answer& answer, const Overlap& overlap);

struct Judged {
    std::string step;  // the command and its arguments, as sent
    Answer answer;
    Verdict verdict = Verdict::done;
};

// The commands of one round that are sent and not yet answered, and what of the round each may
// have met. A round starts in a program just started: signed out.
class RoundSteps {
  public:
    void sent(const std::string& id, const std::string& command, const std::string& args = "{}");
    // Judges the answer of an open command; none for an id that is not open.
    std::optional<Judged> answered(const Answer& answer);

    bool empty() const { return open_.empty(); }
    bool contains(const std::string& id) const { return open_.contains(id); }

  private:
    struct Open {
        std::string command;
        std::string args;
        Overlap overlap;
    };
    std::map<std::string, Open> open_;
    bool sign_in_sent_ = false;
    bool signed_in_ = false;
};

// A line that the following test browser writes for a request that failed ("<curl exit code>
// <address>"): a transport error when the address is the service's (whose sign-in page always
// answers), none when it is the program's loopback receiver, which a kill may have taken away.
bool browser_failure_is_transport(std::string_view line, std::string_view service_origin);

}  // namespace vakr::e2e
