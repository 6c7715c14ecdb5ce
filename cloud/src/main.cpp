// zuvarento-cloud: the local stand-in for the maker's cloud service.
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "service.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  zcloud::ParsedArgs parsed = zcloud::parseArgs(args);
  if (parsed.help) {
    std::fputs(zcloud::usageText().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), zcloud::usageText().c_str());
    return 2;
  }

  // Whatever the service writes (database, keys, messages) is for this user only.
  umask(077);

  // Signals are taken by one thread with sigwait, so stopping never runs inside a signal handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    zcloud::Service service(parsed.settings);
    const int port = service.bind();
    if (port < 0) {
      std::fprintf(stderr, "%s\n", service.bindError().c_str());
      return 1;
    }
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      const timespec tick{0, 100'000'000};
      while (!done) {
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
          // A signal that lands before the server runs would be lost by a single stop().
          while (!done) {
            service.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
      }
    });
    if (parsed.settings.demo)
      std::fprintf(stderr, "Conta de demonstração: %s / %s\n", parsed.settings.demoEmail.c_str(),
                   parsed.settings.demoPassword.c_str());
    if (parsed.settings.demo)
      std::fprintf(stderr, "Posto de demonstração: Ana Caixa e Bruno Caixa, PIN %s (Ana também: utilizador ana)\n",
                   parsed.settings.demoPin.c_str());
    if (parsed.settings.testMode) std::fprintf(stderr, "Controlos de teste ligados em /api/test/.\n");
    std::printf("zuvarento-cloud listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    service.listen();
    done = true;
    waiter.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuvarento-cloud: %s\n", e.what());
    return 1;
  }
  return 0;
}
