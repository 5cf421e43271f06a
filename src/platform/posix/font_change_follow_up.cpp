#include "platform/posix/font_change_follow_up.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/posix/font_cache.h"
#include "platform/thread.h"

namespace vakr::platform::posix {
namespace {

// A time this far ahead is no plan of ours: the wall clock went back. Act at once.
constexpr std::chrono::seconds kSlack{2};

}  // namespace

WallClock::time_point FollowUpPlan::next_second_after(WallClock::time_point instant) const {
    const auto second = std::chrono::floor<std::chrono::seconds>(instant);
    return second + std::chrono::seconds(1) + times_.margin;
}

void FollowUpPlan::changed(WallClock::time_point now) {
    next_ = Next::early;
    reload_after_ = now;
    touch_due_ = next_second_after(now);
    refresh_due_ = now + times_.quiet;
    reload_told_ = false;
    shown_by_touch_.reset();
    verify_due_.reset();
    retries_left_ = times_.retries;
}

void FollowUpPlan::reloaded(WallClock::time_point now) {
    // The reload that the touch showing the change was for: the daemon reacted.
    if (shown_by_touch_ && now > *shown_by_touch_) {
        shown_by_touch_.reset();
        verify_due_.reset();
    }
    // Only a reload after the change has loaded it: then the touch that shows it is due in the
    // next whole second. One before the early touch makes that touch needless.
    if ((next_ != Next::early && next_ != Next::after_reload) || now <= reload_after_)
        return;
    reload_told_ = true;
    const auto shown_by = next_second_after(now);
    touch_due_ = next_ == Next::early ? shown_by : std::min(*touch_due_, shown_by);
    next_ = Next::after_reload;
}

void FollowUpPlan::announced(WallClock::time_point now) {
    announce_due_ = next_second_after(now);
}

void FollowUpPlan::touched(WallClock::time_point now) {
    // The reload waited for comes after the daemon's quiet time, counted from the last touch.
    if (shown_by_touch_)
        verify_due_ = now + times_.verify;
    // The touch changed the folder's time stamp, which the cache is checked against.
    refresh_due_ = now + times_.quiet;
}

FollowUpPlan::Due FollowUpPlan::take_due(WallClock::time_point now) {
    const auto due = [&](const std::optional<WallClock::time_point>& at) {
        return at && (now >= *at || *at > now + times_.settle + times_.verify + kSlack);
    };
    Due out;
    if (due(announce_due_)) {
        out.announce = true;
        announce_due_.reset();
    } else if (due(touch_due_)) {
        out.touch = true;
        touch_due_ = next_second_after(now + times_.settle);
        switch (next_) {
            case Next::early:
                next_ = Next::after_reload;
                reload_after_ = now;
                break;
            case Next::after_reload:
                next_ = Next::again;
                if (reload_told_)
                    shown_by_touch_ = now;
                break;
            case Next::again:
            case Next::none:
                next_ = Next::none;
                touch_due_.reset();
                break;
        }
        touched(now);
    } else if (due(verify_due_)) {
        verify_due_.reset();
        if (retries_left_ > 0) {
            // Long after the daemon's last reload, so any instant is a later second than it.
            --retries_left_;
            out.touch = true;
            touched(now);
        } else {
            shown_by_touch_.reset();
        }
    } else if (due(refresh_due_)) {
        out.refresh = true;
        refresh_due_.reset();
    }
    return out;
}

std::optional<WallClock::time_point> FollowUpPlan::next_due() const {
    std::optional<WallClock::time_point> next;
    for (const auto& at : {touch_due_, refresh_due_, verify_due_, announce_due_}) {
        if (at && (!next || *at < *next))
            next = at;
    }
    return next;
}

void FontChangeFollowUp::changed(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    folder_ = folder;
    plan_.changed(WallClock::now());
    start_locked();
}

void FontChangeFollowUp::announced(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    announcing_ = folder;
    plan_.announced(WallClock::now());
    start_locked();
}

void FontChangeFollowUp::start_locked() {
    busy_ = true;
    if (!started_) {
        // Without a thread running programs are only told at their next reload.
        started_ = static_cast<bool>(start_detached_thread([this] { run(); }));
        if (!started_)
            busy_ = false;
    }
    wake_.notify_one();
}

void FontChangeFollowUp::reloaded() {
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    plan_.reloaded(WallClock::now());
    wake_.notify_one();
}

bool FontChangeFollowUp::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return !busy_; });
}

void FontChangeFollowUp::finish() {
    std::unique_lock lock(mutex_);
    finished_ = true;
    wake_.notify_one();
    idle_.wait(lock, [this] { return !working_; });
    busy_ = false;
    idle_.notify_all();
}

void FontChangeFollowUp::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (finished_)
            return;
        const auto next = plan_.next_due();
        if (!next) {
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock);
            continue;
        }
        const auto now = WallClock::now();
        const auto due = plan_.take_due(now);
        if (!due.touch && !due.refresh && !due.announce) {
            // Woken early by a change, or a bounded nap against a wall clock that jumped.
            wake_.wait_until(lock, std::min(*next, now + std::chrono::seconds(1)));
            continue;
        }
        const std::filesystem::path folder = due.announce ? announcing_ : folder_;
        working_ = true;
        lock.unlock();
        if (due.touch || due.announce) {
            // Both times to now; the folder is the user's own, checked when it was linked into
            // or announced.
            ::utimensat(AT_FDCWD, folder.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        }
        if (due.refresh)
            (void)settle_font_cache(folder);
        lock.lock();
        working_ = false;
        idle_.notify_all();
    }
}

FontChangeFollowUp& session_follow_up() {
    static FontChangeFollowUp* const instance = new FontChangeFollowUp();
    return *instance;
}

}  // namespace vakr::platform::posix
