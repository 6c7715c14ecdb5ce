// Entry point of zuvarento-cloud (minimal: health only).
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "server.h"

static httplib::Server* g_server = nullptr;

int main(int argc, char** argv) {
  zcloud::Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) s.port = std::stoi(argv[++i]);
  }
  httplib::Server srv;
  srv.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok":true})", "application/json");
  });
  int port = s.port;
  if (port == 0) port = srv.bind_to_any_port("127.0.0.1");
  else if (!srv.bind_to_port("127.0.0.1", port)) return 1;
  g_server = &srv;
  std::signal(SIGINT, [](int) { g_server->stop(); });
  std::signal(SIGTERM, [](int) { g_server->stop(); });
  std::printf("zuvarento-cloud listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  srv.listen_after_bind();
  return 0;
}
