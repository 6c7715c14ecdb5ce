// Command-line settings of zuvarento-cloud.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto.h"

#ifndef ZUV_DEFAULT_SITE_DIR
#define ZUV_DEFAULT_SITE_DIR ""
#endif

namespace zcloud {

struct Settings {
  int port = 7001;
  std::string dataDir;  // empty: in-memory database
  bool demo = false;
  std::string demoEmail = "demo@zuvarento.ao";
  std::string demoPassword = "Zuvarento2026";
  bool testMode = false;
  std::vector<std::string> allowOrigins{"zuvarento://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};
  HashCost passwordCost = HashCost::interactive();
  int64_t idTokenTtlSeconds = 3600;
  bool logRequests = true;
  std::string keyEncryptionKeyFile;  // empty: generated in the data folder (or in memory without one)
  std::string demoPin = "1234";
  int pinAttempts = 5;  // wrong PINs or passwords before the lock-out
  int64_t lockoutSeconds = 900;
  // Connections (see http/server.h).
  size_t maxConnectionsPerClient = 256;  // ordinary ones; see http/server.h for the kept room
  size_t maxConnections = 512;
  size_t reservedConnections = 64;
  int readTimeoutMs = 5000;
  int headerTimeoutMs = 10000;
  int bodyTimeoutMs = 30000;
  int keepAliveTimeoutMs = 5000;
  std::string siteDir = ZUV_DEFAULT_SITE_DIR;       // the built page, served for its /auth/* screens
  int addressAttempts = 30;                         // wrong e-mail passwords from one client address, across accounts
  int64_t refreshTokenTtlSeconds = 60 * 24 * 3600;  // from the sign-in; renewals do not extend it
  int hashSlots = 4;                                // password hashes at once (64 MiB each)
  int64_t hashWaitMs = 2000;                        // wait for a free slot before 503 SERVICE_BUSY
  int uploadSlots = 4;                              // digital files received at once; more: 503 UPLOADS_BUSY
  int64_t idempotencyTtlSeconds = 30 * 24 * 3600;   // stored answers kept for replays
  int64_t pruneIntervalSeconds = 600;
  int64_t agtStepMs = 500;        // how often the background step looks for due answers; 0: never
  int64_t agtDelaySeconds = 8;    // from a submission to the simulated tax authority's answer
  int64_t jobStepMs = 60 * 1000;  // how often the timed jobs (tills, weekly copies) look; 0: never
  std::string agtPortalOrigin = "https://portaldocontribuinte.minfin.gov.ao";  // QR verification address
};

struct ParsedArgs {
  Settings settings;
  bool help = false;
  std::string error;  // non-empty: the arguments were refused
};

ParsedArgs parseArgs(const std::vector<std::string>& args);
std::string usageText();

}  // namespace zcloud
