// vakr-dev-service: the local HTTPS stand-in for the font service, for the demo run.
//   vakr-dev-service [--port N] [--fixtures DIR] [--cert PEM] [--key PEM]
//                    [--authorize form|deny|approve:EMAIL]
// Listens on 127.0.0.1 only and prints its origin on one line once it accepts connections.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "dev-service/dev_service.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

int usage() {
    std::cerr << "usage: vakr-dev-service [--port N] [--fixtures DIR] [--cert PEM] [--key PEM]"
                 " [--authorize form|deny|approve:EMAIL]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vakr::devservice;
    Options options;
    options.cert = VAKR_DEV_CA_DIR "/server.pem";
    options.key = VAKR_DEV_CA_DIR "/server.key";
    options.fixtures = VAKR_DEV_FIXTURES_DIR;
    AuthorizeMode mode;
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
    std::cout << (*service)->origin() << std::endl;
    while (!g_stop)
        pause();
    (*service)->stop();
    return 0;
}
