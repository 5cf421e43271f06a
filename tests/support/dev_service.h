#pragma once
// The local dev service for one test: HTTPS on 127.0.0.1 (a free port) with this build's
// throwaway CA, answering from a fresh fixture folder.
//
//   class CatalogueTest : public vakr::testing::DevServiceTest {};
//   TEST_F(CatalogueTest, ...) { service().set_catalogue_json("[]"); ... origin() ... }

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dev-service/dev_service.h"
#include "support/temp_dir.h"

namespace vakr::testing {

// The PEM file of the CA that test binaries trust, and of one that nothing trusts.
std::filesystem::path dev_ca_file();
std::filesystem::path untrusted_ca_dir();
// Server certificates (server.pem, server.key) of the trusted CA that a client must still refuse:
// one for another host name only, one that has expired.
std::filesystem::path wrong_host_cert_dir();
std::filesystem::path expired_cert_dir();

class RunningDevService {
  public:
    // `prepare` may write fixture files into the folder before the service reads it.
    explicit RunningDevService(
        const std::function<void(const std::filesystem::path&)>& prepare = {},
        const std::filesystem::path& cert_dir = {},
        devservice::TlsVersion max_tls = devservice::TlsVersion::tls1_3);
    ~RunningDevService();

    devservice::DevService& service() { return *service_; }
    std::string origin() const { return service_->origin(); }
    const std::filesystem::path& fixtures() const { return fixtures_.path(); }

  private:
    TempDir fixtures_;
    std::unique_ptr<devservice::DevService> service_;
};

// A test fixture with one running dev service per test.
class DevServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { running_ = std::make_unique<RunningDevService>(); }
    void TearDown() override { running_.reset(); }

    devservice::DevService& service() { return running_->service(); }
    std::string origin() const { return running_->origin(); }

  private:
    std::unique_ptr<RunningDevService> running_;
};

}  // namespace vakr::testing
