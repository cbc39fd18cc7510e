// peltovarine-account-service: the reference account service for the desktop shell's
// end-to-end tests and demo.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "request_log.h"
#include "service.h"

using namespace peltovarine::account_service;

// Exits with 2 for a bad command line, with 1 when the log cannot be opened, the port cannot be
// bound or serve() returns false, and with 0 otherwise.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto line = parse_command_line(args);
  if (!line) {
    std::fprintf(stderr, "%s\n%s", line.error().c_str(), usage_text().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }

  // Declared before the service, which is handed a raw pointer to it, so it is destroyed after the
  // service. Stays null when no log file is named.
  std::unique_ptr<RequestLog> log;
  if (!line->log_path.empty()) {
    std::string error;
    log = RequestLog::open(line->log_path, error);
    if (!log) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }

  // Block the stop signals in every thread; one thread waits for them and stops the server.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Has to precede the first new thread, because a thread inherits the signal mask of its creator.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ServiceOptions options;
  options.handoff_ttl = line->handoff_ttl;
  options.test_control = line->test_control;
  options.links_elsewhere = line->links_elsewhere;
  AccountService service(options, log.get());
  if (line->demo_account) {
    service.add_account(line->demo_account->email, "Demo User", line->demo_account->password);
  }
  if (service.bind(line->port) < 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", line->port);
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", service.port());
  if (line->demo_account) std::printf("demo account: %s\n", line->demo_account->email.c_str());
  // Into a pipe or file stdout is fully buffered; without the flush a reader waiting for the
  // address would see nothing while serve() runs.
  std::fflush(stdout);

  std::thread waiter([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    service.stop();
  });
  // When serve() returns without a signal, the waiter still sits in sigwait, so joining it would
  // hang.
  waiter.detach();
  return service.serve() ? 0 : 1;
}
