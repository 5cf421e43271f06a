/*
 * Gives the certificate paths from folders fixed at build time and runs the dev service for one
 * test. The fixtures are prepared first, then the service starts on them with the chosen
 * certificates, and the destructor stops it. A failed start throws, so no RunningDevService exists
 * without a running service.
 */
#include "support/dev_service.h"

#include <stdexcept>

namespace vakr::testing {

std::filesystem::path dev_ca_file() {
    return std::filesystem::path(VAKR_DEV_CA_DIR) / "ca.pem";
}

std::filesystem::path untrusted_ca_dir() {
    return VAKR_UNTRUSTED_CA_DIR;
}

std::filesystem::path wrong_host_cert_dir() {
    return std::filesystem::path(VAKR_DEV_CA_DIR) / "wrong-host";
}

std::filesystem::path expired_cert_dir() {
    return std::filesystem::path(VAKR_DEV_CA_DIR) / "expired";
}

RunningDevService::RunningDevService(
    const std::function<void(const std::filesystem::path&)>& prepare,
    const std::filesystem::path& cert_dir, devservice::TlsVersion max_tls) {
    if (prepare)
        prepare(fixtures_.path());
    // An empty `cert_dir` means the trusted CA's own server certificate.
    const std::filesystem::path certs =
        cert_dir.empty() ? std::filesystem::path(VAKR_DEV_CA_DIR) : cert_dir;
    devservice::Options options;
    options.fixtures = fixtures_.path();
    options.cert = certs / "server.pem";
    options.key = certs / "server.key";
    // One second is how long the service keeps an idle connection open, which bounds how long a
    // lingering client can hold up the stop.
    options.keep_alive_seconds = 1;  // a client that outlives the test delays the stop no longer
    options.max_tls = max_tls;
    auto started = devservice::DevService::start(options);
    if (!started)
        throw std::runtime_error("dev service did not start: " + started.error());
    service_ = std::move(*started);
}

RunningDevService::~RunningDevService() {
    if (service_)
        service_->stop();
}

}  // namespace vakr::testing
