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

// send_limited of the answer with a client of its own, so that its pool is warm from one
// download to the next.
class LimitedDownload {
  public:
    LimitedDownload() {
        vakr::backend::HttpClientOptions options;
        options.trusted_roots_pem = std::string(vakr::backend::trusted_roots_pem());
        if (auto http = vakr::backend::HttpClient::create(options))
            request_.http = std::move(*http);
        request_.request = {.url = fixture().url, .timeout = std::chrono::seconds(120)};
        request_.limit = vakr::backend::kFontLimit;
    }
    // False when the download failed or fell short.
    bool run() {
        auto answer = vakr::backend::send_limited(request_);
        benchmark::DoNotOptimize(answer);
        return answer && answer->body.size() == kSize;
    }

  private:
    vakr::backend::LimitedRequest request_;
};

// The yardstick: one easy handle, its connection kept, the body appended to a string.
class PlainDownload {
  public:
    PlainDownload()
        : roots_(vakr::backend::trusted_roots_pem()),
          blob_{roots_.data(), roots_.size(), CURL_BLOB_NOCOPY},
          easy_(curl_easy_init()) {
        curl_easy_setopt(easy_, CURLOPT_URL, fixture().url.c_str());
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &append);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    ~PlainDownload() { curl_easy_cleanup(easy_); }
    PlainDownload(const PlainDownload&) = delete;
    PlainDownload& operator=(const PlainDownload&) = delete;

    // With `fresh_body` false the body keeps its capacity from one download to the next: the
    // floor that send_limited is measured against. With it true the download writes into new
    // memory reserved at its full size, as send_limited must, since it hands its body on: the
    // difference is the cost of that memory alone.
    bool run(bool fresh_body) {
        if (fresh_body) {
            std::string().swap(body_);
            body_.reserve(kSize);
        } else {
            body_.clear();
        }
        const bool done = curl_easy_perform(easy_) == CURLE_OK && body_.size() == kSize;
        benchmark::DoNotOptimize(body_.data());
        return done;
    }

  private:
    static std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }

    std::string roots_;
    curl_blob blob_;
    CURL* easy_;
    std::string body_;
};

// Times `run` per iteration; counts the connections the service saw meanwhile.
template <class Run>
void time_downloads(benchmark::State& state, Run run) {
    connections(fixture());
    for (auto _ : state) {
        if (!run()) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.counters["connections"] = connections(fixture());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_SendLimited(benchmark::State& state) {
    LimitedDownload download;
    time_downloads(state, [&] { return download.run(); });
}

void BM_PlainCurl(benchmark::State& state, bool fresh_body) {
    PlainDownload download;
    time_downloads(state, [&] { return download.run(fresh_body); });
}

BENCHMARK_CAPTURE(BM_PlainCurl, kept_body, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_PlainCurl, fresh_body, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SendLimited)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// FIGURE send_limited_vs_curl: send_limited's wall time over the plain download's into a kept
// body, median of pairs, each side on its own warm connection. The service ends a connection
// after a few requests, so both sides make new ones in step; the pairs vary by a quarter either
// way with the service's own work, hence their number.
void print_download_figure() {
    LimitedDownload limited;
    PlainDownload plain;
    bool failed = false;
    const double ratio = vakr::bench::paired_median_ratio([&] { failed |= !limited.run(); },
                                                          [&] { failed |= !plain.run(false); }, 51);
    if (failed) {
        std::fprintf(stderr, "a download failed: no figure\n");
        return;
    }
    vakr::bench::print_figure("send_limited_vs_curl", ratio);
}

}  // namespace

int main(int argc, char** argv) {
    return vakr::bench::run_benchmarks_then(argc, argv, print_download_figure);
}
