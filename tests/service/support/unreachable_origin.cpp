// Apart from test_service.cpp: asio and cpp-httplib each bring their own socket headers.
#include <asio.hpp>

#include <string>

#include "test_service.h"

namespace vakr::testing {

std::string unreachable_origin() {
    // Bind a port, then close it: nothing listens there for the moment.
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
    const auto port = acceptor.local_endpoint().port();
    acceptor.close();
    return "https://127.0.0.1:" + std::to_string(port);
}

}  // namespace vakr::testing
