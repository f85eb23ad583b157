// Outbound HTTPS against a loopback TLS server: Quorix::HTTP::Client beside libcurl driven
// directly with the same options, for 100 GETs of 2 KiB over one kept-alive connection and for
// 20 GETs each on a new connection.
//
//   build/bench_http_client --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "../tests/support/TestCA.hpp"
#include "../tests/support/TestServer.hpp"
#include "Quorix/HTTP/Client.hpp"

namespace {

// The four benchmarks share one fixture, built on first use, which holds the test CA, the TLS
// server and the URL; issuing the certificate and starting the server therefore stay outside the
// timed loops. client_gets and curl_gets send one batch of requests per iteration and check the
// size of each body. Creating and destroying the client or curl handle is part of the measured
// time. Items are counted per request, so batches of 100 and of 20 can be compared.
constexpr int KEPT_ALIVE_REQUESTS = 100;
constexpr int FRESH_REQUESTS = 20;

// The order of the members matters: server is initialised from ca.issue(), so ca has to be
// declared before it.
struct Fixture {
  quorix_test::TestCA ca;
  std::string ca_file;
  quorix_test::TestServer server;
  std::string url;

  Fixture()
      : server(ca.issue({"localhost"}),
               [](const quorix_test::Request&) { return quorix_test::Reply::ok(std::string(2048, 'x')); }) {
    // The CA certificate goes to a file because both sides take a path: SSL_ca_file here,
    // CURLOPT_CAINFO in curl_gets.
    ca_file = quorix_test::tls_detail::scratch_dir() + "/ca.pem";
    quorix_test::write_file(ca_file, ca.cert_pem());
    url = server.url("/key-set");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void client_gets(benchmark::State& state, bool keep_alive, int requests) {
  Fixture& f = fixture();
  for (auto _ : state) {
    Quorix::HTTP::Client client({.keep_alive = keep_alive, .SSL_options = {{"SSL_ca_file", f.ca_file}}});
    for (int i = 0; i < requests; ++i) {
      auto r = client.get(f.url, {.headers = {{"Accept", "application/json"}}});
      // 2048 is the length of the fixture's reply; change it together with the check in curl_gets.
      if (r.content().size() != 2048) state.SkipWithError("short body");
    }
  }
  state.SetItemsProcessed(state.iterations() * requests);
}

// libcurl treats a return value other than size * n as an error and aborts the transfer.
size_t collect(char* data, size_t size, size_t n, void* p) {
  static_cast<std::string*>(p)->append(data, size * n);
  return size * n;
}

// libcurl with the options the client sets: HTTP/1.1, verification against the CA, no
// redirects, the same headers, a head and body collected.
void curl_gets(benchmark::State& state, bool keep_alive, int requests) {
  Fixture& f = fixture();
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    // A name with nothing after the colon makes libcurl leave that header out.
    headers = curl_slist_append(headers, "Expect:");
    if (!keep_alive) headers = curl_slist_append(headers, "Connection: close");
    std::string head, body;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, f.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "bench/1.0");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (!keep_alive) curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    for (int i = 0; i < requests; ++i) {
      // collect appends, so without clearing, the second body would measure 4096 bytes and fail
      // the check.
      head.clear();
      body.clear();
      curl_easy_setopt(curl, CURLOPT_URL, f.url.c_str());
      if (curl_easy_perform(curl) != CURLE_OK || body.size() != 2048) state.SkipWithError("request failed");
    }
    // libcurl does not copy the header list, so it must outlive the last transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
  state.SetItemsProcessed(state.iterations() * requests);
}

void BM_KeptAlive_Client(benchmark::State& s) { client_gets(s, true, KEPT_ALIVE_REQUESTS); }
void BM_KeptAlive_Curl(benchmark::State& s) { curl_gets(s, true, KEPT_ALIVE_REQUESTS); }
void BM_Fresh_Client(benchmark::State& s) { client_gets(s, false, FRESH_REQUESTS); }
void BM_Fresh_Curl(benchmark::State& s) { curl_gets(s, false, FRESH_REQUESTS); }

// Wall time is used because CPU time would leave out the waiting for the server.
BENCHMARK(BM_KeptAlive_Client)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeptAlive_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fresh_Client)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fresh_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
