// send_limited of a 32 MiB font answer from the local dev service, against a plain libcurl
// download of the same answer into memory, in the same run: the cost of the limit checks, the
// header handling and the pool over the bare transfer.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "dev-service/dev_service.h"
#include "support/paired.h"

namespace {

constexpr std::size_t kSize = 33'554'432;

struct Fixture {
    std::unique_ptr<vakr::devservice::DevService> service;
    std::string url;

    Fixture() {
        vakr::devservice::Options options;
        options.cert = std::string(VAKR_DEV_CA_DIR) + "/server.pem";
        options.key = std::string(VAKR_DEV_CA_DIR) + "/server.key";
        auto started = vakr::devservice::DevService::start(options);
        if (!started)
            std::abort();
        service = std::move(*started);
        std::string bytes(kSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 + 7);
        const std::string digest = vakr::devservice::sha256_hex(bytes);
        service->put_font("free-bench", std::move(bytes));
        url = service->origin() + "/api/free-desktop.php?font=free-bench&sha256=" + digest;
    }
};

// How many connections the service saw since the last call: pooling keeps this near 1.
double connections(Fixture& f) {
    std::set<int> ports;
    for (const auto& request : f.service->requests())
        ports.insert(request.remote_port);
    f.service->clear_requests();
    return static_cast<double>(ports.size());
}

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SendLimited(benchmark::State& state) {
    Fixture& f = fixture();
    connections(f);
    vakr::backend::HttpClientOptions options;
    options.trusted_roots_pem = std::string(vakr::backend::trusted_roots_pem());
    auto http = *vakr::backend::HttpClient::create(options);
    vakr::backend::LimitedRequest request{
        http, vakr::backend::HttpRequest{.url = f.url, .timeout = std::chrono::seconds(120)},
        vakr::backend::kFontLimit};
    for (auto _ : state) {
        auto answer = vakr::backend::send_limited(request);
        if (!answer || answer->body.size() != kSize) {
            state.SkipWithError("download failed");
            break;
        }
        benchmark::DoNotOptimize(answer->body.data());
    }
    state.counters["connections"] = connections(f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// With `fresh_body` false the body keeps its capacity from one download to the next: the floor
// that send_limited is measured against. With it true each download writes into new memory
// reserved at its full size, as send_limited must, since it hands its body on: the difference
// is the cost of that memory alone.
void BM_PlainCurl(benchmark::State& state, bool fresh_body) {
    Fixture& f = fixture();
    connections(f);
    const std::string roots(vakr::backend::trusted_roots_pem());
    CURL* easy = curl_easy_init();
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, f.url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    for (auto _ : state) {
        if (fresh_body) {
            std::string().swap(body);
            body.reserve(kSize);
        } else {
            body.clear();
        }
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != kSize) {
            state.SkipWithError("download failed");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
    curl_easy_cleanup(easy);
    state.counters["connections"] = connections(f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK_CAPTURE(BM_PlainCurl, kept_body, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_PlainCurl, fresh_body, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SendLimited)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// FIGURE send_limited_vs_curl: send_limited's wall time over the plain download's, median of
// pairs, each side on its own warm connection.
void print_download_figure() {
    Fixture& f = fixture();
    vakr::backend::HttpClientOptions options;
    options.trusted_roots_pem = std::string(vakr::backend::trusted_roots_pem());
    auto http = vakr::backend::HttpClient::create(options);
    if (!http) {
        std::fprintf(stderr, "no client: %s\n", http.error().c_str());
        return;
    }
    const vakr::backend::LimitedRequest request{
        *http, vakr::backend::HttpRequest{.url = f.url, .timeout = std::chrono::seconds(120)},
        vakr::backend::kFontLimit};

    const std::string roots(vakr::backend::trusted_roots_pem());
    CURL* easy = curl_easy_init();
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, f.url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);

    bool failed = false;
    const double ratio = vakr::bench::paired_median_ratio(
        [&] {
            auto answer = vakr::backend::send_limited(request);
            failed |= !answer || answer->body.size() != kSize;
        },
        [&] {
            body.clear();
            failed |= curl_easy_perform(easy) != CURLE_OK || body.size() != kSize;
        },
        31);
    curl_easy_cleanup(easy);
    if (failed) {
        std::fprintf(stderr, "a download failed: no figure\n");
        return;
    }
    vakr::bench::print_figure("send_limited_vs_curl", ratio);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_download_figure();
    return 0;
}
