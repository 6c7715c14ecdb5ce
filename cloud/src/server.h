// The HTTP side of the service: settings, start and stop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zcloud {

struct Settings {
  int port = 7001;
  std::string dataDir;  // empty: in-memory database
  bool demo = false;
  std::string demoPassword = "Demo12345!";
  bool testMode = false;
  std::vector<std::string> allowOrigins{"zuvarento://localhost", "http://localhost:1420",
                                        "http://127.0.0.1:1420"};
};

}  // namespace zcloud
