/*
 * Drives a small AT-SPI client program through one tab-separated command line at a time and
 * gathers the answer lines up to a closing "done", or stops at a "failed" line or the deadline.
 * Event lines can arrive between answer lines; next_line parses each one into events_, whichever
 * call is reading at the time, so the event list grows during tree, count, press and the others as
 * well as during wait_event. failure_ keeps the reason for the last failed run. The client must
 * print "ready" before any command is sent.
 */
#include "e2e/support/screen_reader.h"

#include <stdexcept>
#include <thread>

namespace vakr::e2e {
namespace {

// Splits on every tab and keeps empty fields: "a\t\tb" gives {"a", "", "b"}, and an empty line
// gives one empty field. On the last field tab is npos, so substr takes the rest of the line.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

}  // namespace

ScreenReader::ScreenReader(const Session& session, const std::string& title) {
    // A timeout, end of output or any first line other than "ready" throws, with the client's
    // standard error in the message.
    client_ = std::make_unique<Program>(VAKR_E2E_ATSPI, session, std::vector<std::string>{title});
    const auto line = client_->read_line(60s);
    if (line != "ready")
        throw std::runtime_error("the AT-SPI client did not start: " + client_->standard_error());
}

std::optional<std::string> ScreenReader::next_line(std::chrono::steady_clock::time_point deadline,
                                                   bool& timed_out) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is never negative, so a deadline that has already passed is handed over as
    // 0ms.
    auto line = client_->read_line(std::max(left, 0ms));
    if (!line) {
        timed_out = true;
        return std::nullopt;
    }
    // An event line is "event type\trole\tname\tdetail1\ttext". Missing fields become "" or 0, and
    // a non-numeric detail1 makes std::stoi throw.
    if (line->starts_with("event ")) {
        const auto f = fields(line->substr(6));
        AccessibleEvent event;
        event.type = f.size() > 0 ? f[0] : "";
        event.role = f.size() > 1 ? f[1] : "";
        event.name = f.size() > 2 ? f[2] : "";
        event.detail1 = f.size() > 3 && !f[3].empty() ? std::stoi(f[3]) : 0;
        event.text = f.size() > 4 ? f[4] : "";
        events_.push_back(std::move(event));
        // Returns none without setting timed_out, so callers read on.
        return std::nullopt;
    }
    return line;
}

std::optional<std::vector<std::string>> ScreenReader::run(const std::string& command,
                                                          std::chrono::milliseconds limit) {
    client_->send_line(command);
    // One deadline covers the whole answer, not each line.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    for (;;) {
        bool timed_out = false;
        auto line = next_line(deadline, timed_out);
        if (timed_out) {
            failure_ = "no answer to \"" + command + "\"";
            return std::nullopt;
        }
        if (!line)
            continue;
        if (*line == "done")
            return lines;
        // The whole "failed ..." line is kept as the reason.
        if (line->starts_with("failed")) {
            failure_ = *line;
            return std::nullopt;
        }
        lines.push_back(*line);
    }
}

std::vector<std::string> ScreenReader::tree() {
    // A failure and a timeout both give an empty list.
    return run("tree").value_or(std::vector<std::string>{});
}

int ScreenReader::count(const std::string& role, const std::string& name) {
    auto lines = run("count\t" + role + "\t" + name);
    // The answer must start with a "count N" line: "count 3" gives 3, and anything else gives -1.
    if (!lines || lines->empty() || !lines->front().starts_with("count "))
        return -1;
    return std::stoi(lines->front().substr(6));
}

bool ScreenReader::wait_for(const std::string& role, const std::string& name,
                            std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Each count may itself take up to run's default 60s, so the total can exceed limit. At
        // least one count always runs, followed by polling every 200ms.
        if (count(role, name) > 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200ms);
    }
}

bool ScreenReader::press(const std::string& role, const std::string& name, int index) {
    return run("press\t" + role + "\t" + name + "\t" + std::to_string(index)).has_value();
}

bool ScreenReader::focus(const std::string& role, const std::string& name, int index) {
    return run("focus\t" + role + "\t" + name + "\t" + std::to_string(index)).has_value();
}

std::optional<std::string> ScreenReader::focused() {
    auto lines = run("focused");
    if (!lines || lines->empty())
        return std::nullopt;
    // Strips the "focused " prefix from the first answer line.
    return lines->front().substr(std::string("focused ").size());
}

std::optional<AccessibleEvent> ScreenReader::wait_event(
    std::size_t from, const std::function<bool(const AccessibleEvent&)>& match,
    std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // i carries over between reads, so events already checked are not matched again. Non-event
    // lines read while waiting are dropped.
    for (std::size_t i = from;;) {
        for (; i < events_.size(); ++i) {
            if (match(events_[i]))
                return events_[i];
        }
        bool timed_out = false;
        auto line = next_line(deadline, timed_out);
        if (timed_out)
            return std::nullopt;
    }
}

std::string ScreenReader::announcements_since(std::size_t from) const {
    std::string out;
    for (std::size_t i = from; i < events_.size(); ++i) {
        if (events_[i].type == "object:announcement")
            out += "\"" + events_[i].text + "\"\n";
    }
    // A placeholder, so that a failure message never shows an empty list.
    return out.empty() ? "(no announcement)\n" : out;
}

}  // namespace vakr::e2e
