/*
 * Grabs the X root window over and over on a background thread and records each frame whose
 * sampled pixels changed, stamped with wall-clock time. It keeps the latest 64 such frames in a
 * deque guarded by a mutex. Grabs go through one shared-memory image when the server offers
 * MIT-SHM, and through a fresh XGetImage otherwise. start clears the old frames and launches the
 * thread, and stop joins it. shown scans the kept frames for the first one after a given moment
 * whose row across a box's top edge matches a colour.
 */
#include "window/screen_watcher.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vakr::bench {
namespace {

// Enough to cover a second of frames at the engine's pace.
constexpr std::size_t k_kept_frames = 64;

// Pixels are read as 0xRRGGBB and each channel may differ by up to 3, so channels (33, 47, 64) are
// near the colour (32, 48, 64).
bool near(std::uint32_t pixel, Rgb colour) {
    const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return std::abs(r - colour.r) <= 3 && std::abs(g - colour.g) <= 3 &&
           std::abs(b - colour.b) <= 3;
}

}  // namespace

std::optional<Rgb> parse_css_colour(const std::string& text) {
    Rgb c;
    // The rgba pattern stops after the third number, so alpha is ignored; any other form, such as
    // hex or a colour name, gives none.
    if (std::sscanf(text.c_str(), "rgb(%d, %d, %d)", &c.r, &c.g, &c.b) == 3 ||
        std::sscanf(text.c_str(), "rgba(%d, %d, %d", &c.r, &c.g, &c.b) == 3) {
        return c;
    }
    return std::nullopt;
}

struct ScreenWatcher::Shm {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
};

ScreenWatcher::ScreenWatcher(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    if (display_ == nullptr)
        throw std::runtime_error("cannot open display " + name);
    const int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    if (XShmQueryExtension(display_)) {
        shm_ = new Shm;
        shm_->image = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                      DefaultDepth(display_, screen), ZPixmap, nullptr, &shm_->info,
                                      width_, height_);
        // The segment holds exactly one image of the whole screen, with rows as long as the
        // image's bytes_per_line.
        shm_->info.shmid = shmget(IPC_PRIVATE, shm_->image->bytes_per_line * shm_->image->height,
                                  IPC_CREAT | 0600);
        shm_->info.shmaddr = shm_->image->data =
            static_cast<char*>(shmat(shm_->info.shmid, nullptr, 0));
        shm_->info.readOnly = False;
        XShmAttach(display_, &shm_->info);
        // Waits until the server has processed the attach before the segment's id is marked for
        // removal.
        XSync(display_, False);
        // Gone with the last detach, also when the benchmark is killed.
        shmctl(shm_->info.shmid, IPC_RMID, nullptr);
    }
}

ScreenWatcher::~ScreenWatcher() {
    // Joins the thread first, so no grab is using the image or the display while they are freed.
    stop();
    if (shm_ != nullptr) {
        XShmDetach(display_, &shm_->info);
        XDestroyImage(shm_->image);
        shmdt(shm_->info.shmaddr);
        delete shm_;
    }
    if (image_ != nullptr)
        XDestroyImage(image_);
    XCloseDisplay(display_);
}

XImage* ScreenWatcher::grab() {
    const Window root = DefaultRootWindow(display_);
    if (shm_ != nullptr)
        return XShmGetImage(display_, root, shm_->image, 0, 0, AllPlanes) ? shm_->image : nullptr;
    if (image_ != nullptr)
        XDestroyImage(image_);
    image_ = XGetImage(display_, root, 0, 0, width_, height_, AllPlanes, ZPixmap);
    return image_;
}

void ScreenWatcher::start() {
    // Joining any earlier thread first keeps a single thread grabbing.
    stop();
    {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void ScreenWatcher::stop() {
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

void ScreenWatcher::run() {
    std::uint64_t last = 0;
    while (running_) {
        // The change happened before this grab began: stamp it with the start.
        const auto seen = Clock::now();
        const XImage* image = grab();
        // A failed grab ends the thread, and shown then sees no newer frames.
        if (image == nullptr)
            break;
        const auto row = [&](int y) {
            return reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
        };
        // A sample of every row is enough to see a change; the whole frame is kept only then.
        std::uint64_t hash = 1469598103934665603ull;
        // Row y samples every seventh pixel starting at column y % 7: row 0 reads 0, 7, 14 and row
        // 1 reads 1, 8, 15, so seven consecutive rows together touch every column.
        for (int y = 0; y < height_; ++y) {
            for (int x = y % 7; x < width_; x += 7) {
                hash ^= row(y)[x];
                hash *= 1099511628211ull;
            }
        }
        // Only a changed hash copies the frame; the first grab after start is kept unless its hash
        // is 0.
        if (hash != last) {
            last = hash;
            Frame frame{seen, hash,
                        std::vector<std::uint32_t>(static_cast<std::size_t>(width_) * height_)};
            // Copies width_ pixels per row and drops any row padding, so pixels[y * width_ + x]
            // addresses a pixel.
            for (int y = 0; y < height_; ++y)
                std::copy(row(y), row(y) + width_,
                          frame.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width_);
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
            // Beyond 64 frames the oldest is dropped, so a change older than that window cannot be
            // found.
            if (frames_.size() > k_kept_frames)
                frames_.pop_front();
        }
        // Grabs are spaced by one millisecond plus the grab's own time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<Box> ScreenWatcher::top_level() const {
    // Uses a connection of its own, so a call from another thread never shares display_ with the
    // grabbing thread.
    Display* display = XOpenDisplay(DisplayString(display_));
    if (display == nullptr)
        return std::nullopt;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<Box> best;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
                a.c_class != InputOutput) {
                continue;
            }
            // The largest area wins, and among equal areas the first child listed stays; the
            // coordinates are relative to the root, since these are its children.
            if (!best || a.width * a.height > best->width * best->height)
                best = Box{a.x, a.y, a.width, a.height};
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return best;
}

std::optional<ScreenWatcher::Clock::time_point> ScreenWatcher::shown(const Box& box, Rgb colour,
                                                                     Clock::time_point after) {
    // One line inside the box's top edge, clear of its border and rounded corners.
    const int y = box.y + std::min(8, box.height / 4);
    const int left = std::max(0, box.x + 8), right = std::min(width_, box.x + box.width - 8);
    if (y < 0 || y >= height_ || right <= left)
        return std::nullopt;
    // Holds the mutex for the whole scan, so the grabbing thread waits before it can push a new
    // frame.
    std::lock_guard lock(mutex_);
    std::optional<std::uint64_t> before;
    for (const Frame& frame : frames_) {
        // Frames seen before `after` only supply the hash the screen had then; any later frame
        // with that same hash shows nothing new and is skipped.
        if (frame.seen < after) {
            before = frame.hash;
            continue;
        }
        if (before && frame.hash == *before)
            continue;
        int matching = 0;
        for (int x = left; x < right; ++x)
            matching += near(frame.pixels[static_cast<std::size_t>(y) * width_ + x], colour);
        // At least nine pixels in ten must match, so a probe row of 200 pixels needs 180.
        if (matching * 10 >= (right - left) * 9)
            return frame.seen;
    }
    return std::nullopt;
}

}  // namespace vakr::bench
