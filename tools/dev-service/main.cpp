// vakr-dev-service: the local HTTPS stand-in for the font service, for the demo run.
//   vakr-dev-service [--port N] [--fixtures DIR] [--cert PEM] [--key PEM]
//                    [--authorize form|deny|approve:EMAIL] [--scale N]
// Listens on 127.0.0.1 only and prints its origin on one line once it accepts connections.
// --scale N serves a generated catalogue and free-font list of N fonts each (scale.h) instead
// of the fixtures' lists.
//
//   vakr-dev-service --control DIR
//   vakr-dev-service --stop-control DIR
// Start and stop the control process through which Windows test binaries, under Wine, run their
// services natively (wire.h). It runs in the background, writes its port to DIR/port and its
// output to DIR/log; the first command returns once it accepts calls.

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "dev-service/control.h"
#include "dev-service/dev_service.h"
#include "dev-service/scale.h"

namespace {

namespace fs = std::filesystem;

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

int usage() {
    std::cerr << "usage: vakr-dev-service [--port N] [--fixtures DIR] [--cert PEM] [--key PEM]"
                 " [--authorize form|deny|approve:EMAIL] [--scale N]\n"
                 "       vakr-dev-service --control DIR | --stop-control DIR\n";
    return 2;
}

// A run that ends without its clean-up (an interrupted ctest) leaves the process this long.
constexpr std::chrono::minutes kControlIdleLimit{30};

int control_port(const fs::path& dir) {
    std::ifstream in(dir / "port");
    int port = 0;
    in >> port;
    return in ? port : 0;
}

// Runs in the background: the command that starts it (a CTest test) is waited for until every
// holder of its output has closed it.
int run_control(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    int ready[2];
    if (error || ::pipe(ready) != 0) {
        std::cerr << "vakr-dev-service: cannot prepare " << dir.string() << "\n";
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::cerr << "vakr-dev-service: cannot start the control process\n";
        return 1;
    }
    if (child > 0) {
        ::close(ready[1]);
        std::string message;
        char buffer[512];
        for (ssize_t n; (n = ::read(ready[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<std::size_t>(n));
        ::close(ready[0]);
        if (message.starts_with("http://")) {
            std::cout << message << std::endl;
            return 0;
        }
        std::cerr << "vakr-dev-service: "
                  << (message.empty() ? "the control process ended at once" : message) << "\n";
        return 1;
    }

    ::close(ready[0]);
    ::setsid();
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int log = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_in < 0 || log < 0)
        return 1;
    ::dup2(null_in, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close(null_in);
    ::close(log);
    auto report = [&](const std::string& text) {
        (void)!::write(ready[1], text.data(), text.size());
        ::close(ready[1]);
    };
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // A client that goes away in the middle of an answer must not end every other test's service.
    std::signal(SIGPIPE, SIG_IGN);

    auto server = vakr::devservice::ControlServer::start();
    if (!server) {
        report(server.error());
        return 1;
    }
    const int port = (*server)->port();
    {
        std::ofstream out(dir / "port.new", std::ios::trunc);
        out << port << "\n";
        if (!out) {
            report("cannot write " + (dir / "port.new").string());
            return 1;
        }
    }
    fs::rename(dir / "port.new", dir / "port", error);
    if (error) {
        report("cannot write " + (dir / "port").string());
        return 1;
    }
    report("http://127.0.0.1:" + std::to_string(port));

    while (!g_stop && !(*server)->wait(kControlIdleLimit, std::chrono::milliseconds(500))) {
    }
    (*server)->stop();
    if (control_port(dir) == port)
        fs::remove(dir / "port", error);
    return 0;
}

int stop_control(const fs::path& dir) {
    const int port = control_port(dir);
    if (port <= 0) {
        std::cout << "no control process in " << dir.string() << "\n";
        return 0;
    }
    httplib::Client client("127.0.0.1", port);
    // Stopping waits for the services' idle connections to end.
    client.set_read_timeout(std::chrono::seconds(120));
    auto answer = client.Post("/shutdown");
    if (!answer) {
        std::cout << "the control process on port " << port << " was gone\n";
        std::error_code ignored;
        fs::remove(dir / "port", ignored);
        return 0;
    }
    for (int i = 0; i < 500 && control_port(dir) == port; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::cout << "stopped the control process on port " << port << "\n";
    return answer->status == 200 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vakr::devservice;
    if (argc == 3 && std::string(argv[1]) == "--control")
        return run_control(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--stop-control")
        return stop_control(argv[2]);
    Options options;
    options.cert = VAKR_DEV_CA_DIR "/server.pem";
    options.key = VAKR_DEV_CA_DIR "/server.key";
    options.fixtures = VAKR_DEV_FIXTURES_DIR;
    AuthorizeMode mode;
    std::size_t scale = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        if (arg == "--port") {
            try {
                options.port = std::stoi(value);
            } catch (const std::exception&) {
                return usage();
            }
            if (options.port < 0 || options.port > 65535)
                return usage();
        } else if (arg == "--fixtures") {
            options.fixtures = value;
        } else if (arg == "--scale") {
            try {
                scale = std::stoul(value);
            } catch (const std::exception&) {
                return usage();
            }
            if (scale == 0 || scale > k_max_scale)
                return usage();
        } else if (arg == "--cert") {
            options.cert = value;
        } else if (arg == "--key") {
            options.key = value;
        } else if (arg == "--authorize") {
            if (value == "form") {
                mode.kind = AuthorizeMode::Kind::form;
            } else if (value == "deny") {
                mode.kind = AuthorizeMode::Kind::deny;
            } else if (value.starts_with("approve:")) {
                mode.kind = AuthorizeMode::Kind::approve;
                mode.email = value.substr(8);
            } else {
                return usage();
            }
        } else {
            return usage();
        }
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    auto service = DevService::start(options);
    if (!service) {
        std::cerr << "vakr-dev-service: " << service.error() << "\n";
        return 1;
    }
    (*service)->set_authorize_mode(mode);
    if (scale > 0) {
        std::ifstream file(VAKR_DEV_TEMPLATE_FONT, std::ios::binary);
        const std::string font((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        if (auto served = serve_scaled_lists(**service, scale, font); !served) {
            std::cerr << "vakr-dev-service: " << served.error() << "\n";
            return 1;
        }
    }
    std::cout << (*service)->origin() << std::endl;
    while (!g_stop)
        pause();
    (*service)->stop();
    return 0;
}
