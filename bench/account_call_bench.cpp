// One account call (client build, POST, status classification, strict body read) against a local
// server, next to the same POST made with a bare libcurl call, to show what the pipeline costs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <thread>

#include "src/service/account_client.hpp"
#include "src/service/account_records.hpp"

namespace {

// Both benchmarks get this same reply; the typed read in AccountCall has to accept it, or that
// benchmark is skipped as failed.
constexpr const char* kHandoff =
    R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"https://app/desktop/auth/callback?t=1","message":"Welcome"})";

struct Server {
  httplib::Server http;
  int port = 0;
  std::thread thread;
  Server() {
    http.Post("/api/desktop/auth/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kHandoff, "application/json");
    });
    // Binding comes before the thread starts, so base() has its final port once the constructor
    // returns.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
  }
  // stop() makes the listening call return; without it join() would wait forever.
  ~Server() {
    http.stop();
    thread.join();
  }
  [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Started at the first call and shared by both benchmarks until the process ends.
Server& server() {
  static Server instance;
  return instance;
}

void AccountCall(benchmark::State& state) {
  const peltovarine::service::AccountService service{server().base()};
  const peltovarine::service::LoginPayload payload{"user@example.com", "secret"};
  for (auto _ : state) {
    auto result = peltovarine::service::post_account_request<peltovarine::service::HandoffResponse>(
        service, "/login", payload);
    if (!result) state.SkipWithError("account call failed");
    benchmark::DoNotOptimize(result);
  }
}

// libcurl may deliver a body in several pieces, hence the append; returning anything but the full
// byte count would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BareCurlPost(benchmark::State& state) {
  const std::string url = server().base() + "/api/desktop/auth/login";
  const std::string body = R"({"email":"user@example.com","password":"secret"})";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    // A new handle each time round means no connection is reused, so each iteration pays for its
    // own connect.
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    headers = curl_slist_append(headers, "User-Agent: PeltoVarine Desktop");
    headers = curl_slist_append(headers, "X-Requested-With: XMLHttpRequest");
    std::string answer;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps the pointer without copying, so body must outlive the transfer; setting it
    // also turns the request into a POST.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(answer);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
  }
}

// Wall time is measured because much of a call is spent waiting on the server's thread, which the
// benchmark thread's CPU time would leave out.
BENCHMARK(AccountCall)->UseRealTime();
BENCHMARK(BareCurlPost)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
