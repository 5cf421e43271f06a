// The window's page reaches nothing but the program, whatever its markup asks. A page of the
// test's own, served at the page's origin under the page's policy, holds what the embedded page
// never has: a link, a target=_blank link, window.open, preconnect and prefetch hints, download
// links, and places to right-click. Real clicks and keys (XTEST) play the user. A web server on
// 127.0.0.1 stands in for the outside world and must see no connection; no file may appear; the
// only right-click menu is the editing one in a text field.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json_read.h"
#include "e2e/support/desktop.h"
#include "e2e/support/world.h"

namespace vakr::e2e {
namespace {

namespace fs = std::filesystem;

const std::string k_title = "VAKR Font Manager \xC2\xB7 \xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A";

// A plain-HTTP server on 127.0.0.1 that answers every request with a small file: the outside
// world. It counts the connections it took.
class Outside {
  public:
    Outside() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 128) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no listener");
        port_ = ntohs(address.sin_port);
        server_ = std::thread([this] { serve(); });
    }
    ~Outside() {
        stop_ = true;
        server_.join();
        ::close(fd_);
    }

    int port() const { return port_; }
    int accepted() const { return count_.load(); }

  private:
    void serve() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) != 1)
                continue;
            const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++count_;
            char request[4096];
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 2000) == 1)
                (void)::read(connection, request, sizeof request);
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Content-Length: 5\r\nConnection: close\r\n\r\nbytes";
            (void)::write(connection, answer.data(), answer.size());
            ::close(connection);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> count_{0};
    std::atomic<bool> stop_{false};
    std::thread server_;
};

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_directory())
            found.push_back(fs::relative(it->path(), folder).string());
    }
    return found;
}

class WindowLockdownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(VAKR_E2E_WINDOW))
            GTEST_SKIP() << "the window shell was not built";
        // A desktop's session bus: without one the toolkit may start a bus of its own and note
        // it under $HOME, which must stay empty.
        desktop_ = std::make_unique<Desktop>(world_.session());
        const fs::path root = world_.session().root();
        page_dir_ = root / "page";
        fs::create_directories(page_dir_);
        write_page();
        std::ofstream(root / "probe.js") << "";  // the page's own script does the reporting
        auto& extra = world_.session().extra;
        extra["VAKR_TEST_PAGE_DIR"] = page_dir_.string();
        extra["VAKR_TEST_PAGE_SCRIPT"] = (root / "probe.js").string();
        extra["VAKR_TEST_PAGE_LOG"] = page_log().string();
        extra["VAKR_TEST_MENU_LOG"] = menu_log().string();
    }

    fs::path page_log() { return world_.session().root() / "page.log"; }
    fs::path menu_log() { return world_.session().root() / "menus.log"; }
    fs::path home() { return world_.session().root() / "home"; }

    void write_page() {
        const std::string outside = "http://127.0.0.1:" + std::to_string(outside_.port());
        std::ofstream(page_dir_ / "index.html")
            << "<!doctype html><html><head><meta charset=\"utf-8\">"
            << "<link rel=\"preconnect\" href=\"" << outside << "/\">"
            << "<link rel=\"prefetch\" href=\"" << outside << "/prefetched\">"
            << "<link rel=\"dns-prefetch\" href=\"" << outside << "/\">"
            << "<script type=\"module\" src=\"page.js\"></script></head>"
            << "<body style=\"font-size:20px;line-height:40px\">"
            << "<p id=\"text\">Plain text of the page</p>"
            << "<p><a id=\"link\" href=\"" << outside << "/link\">an outside link</a></p>"
            << "<p><a id=\"blank\" href=\"" << outside
            << "/blank\" target=\"_blank\">a new window</a></p>"
            << "<p><a id=\"download\" href=\"" << outside
            << "/file.bin\" download>an outside download</a></p>"
            << "<p><a id=\"local\" href=\"/app-icon.png\" download=\"icon.png\">a download of "
               "our own</a></p>"
            << "<p><button id=\"open\">window.open</button> <button id=\"blob\">a blob "
               "download</button></p>"
            << "<p><input id=\"field\" value=\"a text field\"></p>"
            << "</body></html>";
        std::ofstream(page_dir_ / "page.js") << "const outside = '" << outside << "';\n"
                                             << R"js(
const post = (o) => window.webkit.messageHandlers.vakrProbe.postMessage(JSON.stringify(o));
document.addEventListener("contextmenu", (e) => post({ contextmenu: e.target.id || e.target.tagName }));
document.getElementById("open").addEventListener("click", () => { window.open(outside + "/opened"); });
document.getElementById("blob").addEventListener("click", () => {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob(["blob bytes"]));
  a.download = "blob.txt";
  document.body.appendChild(a);
  a.click();
});
const features = {
  webgl: !!document.createElement("canvas").getContext("webgl"),
  webgl2: !!document.createElement("canvas").getContext("webgl2"),
  webaudio: typeof AudioContext !== "undefined" || typeof webkitAudioContext !== "undefined",
  // The engine keeps the plain MediaSource constructor whatever its settings (WebKitGTK 2.50);
  // with no media element to attach it to, it plays nothing. Its managed form goes.
  managedMediaSource: typeof ManagedMediaSource !== "undefined",
  mediaElements: (() => {
    try { return typeof document.createElement("video").canPlayType("video/webm") === "string"; }
    catch (e) { return false; }
  })(),
  mediaDevices: typeof navigator.mediaDevices !== "undefined",
  clipboardWriter: !!(navigator.clipboard && typeof navigator.clipboard.writeText === "function"),
};
const centre = (id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return [Math.round(r.left + Math.min(r.width / 2, 40)), Math.round(r.top + r.height / 2)];
};
const ids = ["text", "link", "blank", "download", "local", "open", "blob", "field"];
post({ features, positions: Object.fromEntries(ids.map((id) => [id, centre(id)])) });
)js";
    }

    // The page's report of its features and where its elements are.
    std::optional<base::JsonValue> wait_for_page() {
        for (int i = 0; i < 600; ++i) {
            for (const auto& line : lines_of(page_log())) {
                if (line.find("\"positions\"") != std::string::npos) {
                    auto parsed = base::parse_json(line);
                    if (parsed && parsed->is_object())
                        return std::move(*parsed);
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // Whether the page saw a contextmenu event on `id` within `limit`.
    bool page_saw_menu_request(const std::string& id, std::chrono::milliseconds limit = 5s) {
        const std::string wanted = "{\"contextmenu\":\"" + id + "\"}";
        for (auto waited = 0ms; waited < limit; waited += 100ms) {
            const auto lines = lines_of(page_log());
            if (std::find(lines.begin(), lines.end(), wanted) != lines.end())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void input(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{k_title};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Program pointer(VAKR_E2E_POINTER, *desktop_->tool_session(), all);
        EXPECT_EQ(pointer.wait(20s), 0) << "no input reached a window titled " << k_title;
    }

    void click(const base::JsonValue& positions, const std::string& id, bool right) {
        const base::JsonValue* at = positions.find(id);
        ASSERT_TRUE(at && at->is_array() && at->items().size() == 2) << id;
        input({right ? "right-click" : "click", std::to_string(at->items()[0].as_unsigned()),
               std::to_string(at->items()[1].as_unsigned())});
    }

    World world_;
    std::unique_ptr<Desktop> desktop_;
    Outside outside_;
    fs::path page_dir_;
};

TEST_F(WindowLockdownTest, ThePageReachesNothingSavesNothingAndOffersOnlyTheEditingMenu) {
    Program window(VAKR_E2E_WINDOW, world_.session());
    const auto report = wait_for_page();
    ASSERT_TRUE(report.has_value())
        << "the test page never reported; stderr: " << window.standard_error();
    const base::JsonValue* positions = report->find("positions");
    ASSERT_TRUE(positions && positions->is_object());

    // The interfaces that the page does not use are gone; the clipboard text writer stays.
    const base::JsonValue* features = report->find("features");
    ASSERT_TRUE(features && features->is_object());
    for (const char* name :
         {"webgl", "webgl2", "webaudio", "managedMediaSource", "mediaElements", "mediaDevices"}) {
        const base::JsonValue* value = features->find(name);
        ASSERT_TRUE(value && value->is_bool()) << name;
        EXPECT_FALSE(value->as_bool()) << name << " is available to the page";
    }
    const base::JsonValue* writer = features->find("clipboardWriter");
    ASSERT_TRUE(writer && writer->is_bool());
    EXPECT_TRUE(writer->as_bool()) << "the clipboard text writer is gone";

    // Right-clicks: in the text field the editing menu; on text and on a link no menu at all.
    click(*positions, "field", true);
    EXPECT_TRUE(page_saw_menu_request("field"));
    for (int i = 0; i < 50 && lines_of(menu_log()).empty(); ++i)
        std::this_thread::sleep_for(100ms);
    input({"key", "Escape"});
    std::this_thread::sleep_for(300ms);
    for (const char* id : {"text", "local", "link"}) {
        click(*positions, id, true);
        EXPECT_TRUE(page_saw_menu_request(id)) << "the right-click on " << id << " never came";
        std::this_thread::sleep_for(700ms);  // time for a menu to be built and shown
        if (std::string_view(id) == "link") {
            // The engine's menu of a link: open, open in a new window, download, copy address.
            // Down three times and Return would fetch the file and save it without asking.
            for (const char* key : {"Down", "Down", "Down", "Return"})
                input({"key", key});
        } else {
            input({"key", "Escape"});
        }
        std::this_thread::sleep_for(300ms);
    }
    // In the page's language: the engine has no translation of its own for it.
    EXPECT_EQ(lines_of(menu_log()),
              std::vector<std::string>{"shown: cut:剪下 copy:複製 paste:貼上 select-all:全選"});

    // Left-clicks on everything that would leave the page or save a file.
    for (const char* id : {"link", "blank", "download", "local", "open", "blob"}) {
        click(*positions, id, false);
        std::this_thread::sleep_for(400ms);
    }
    std::this_thread::sleep_for(3s);  // time for any connection or file to appear

    EXPECT_EQ(outside_.accepted(), 0) << "the page reached the outside listener";
    EXPECT_EQ(files_under(home()), std::vector<std::string>{}) << "a file appeared in $HOME";
    for (const auto& file : files_under(world_.session().root())) {
        for (const char* name : {"icon.png", "app-icon.png", "blob.txt", "file.bin", "link"})
            EXPECT_EQ(fs::path(file).filename().string().find(name), std::string::npos) << file;
    }

    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(60s), 0) << window.standard_error();
}

}  // namespace
}  // namespace vakr::e2e
