#include "service.h"

#include <chrono>
#include <cstdio>
#include <tuple>

#include "domain/schema.h"
#include "routes/routes.h"
#include "web/public_pages.h"

namespace zcloud {

static constexpr size_t kWorkerThreads = 64;

static std::string databasePath(const std::string& dir) { return dir.empty() ? "" : dir + "/zuvarento-cloud.db"; }

Service::Service(Settings settings)
    : settings_(std::move(settings)),
      db_(std::make_unique<Db>(databasePath(settings_.dataDir))),
      hasher_(settings_.passwordCost, settings_.hashSlots, std::chrono::milliseconds(settings_.hashWaitMs)),
      accounts_(*db_, clock_, hasher_,
                AccountSettings{settings_.idTokenTtlSeconds, settings_.refreshTokenTtlSeconds, settings_.pinAttempts,
                                settings_.addressAttempts, settings_.lockoutSeconds}),
      tenants_(*db_, clock_),
      records_(*db_, clock_),
      stations_(*db_, clock_),
      idempotency_(*db_, clock_),
      mailbox_(settings_.testMode, settings_.dataDir.empty() ? "" : settings_.dataDir + "/outbox"),
      keyVault_(settings_.keyEncryptionKeyFile, settings_.dataDir),
      origins_{settings_.allowOrigins, settings_.testMode},
      router_(*this) {
  if (!cryptoInit()) throw std::runtime_error("libsodium failed to start");
  db_->migrate(schemaMigrations());
  addSiteRoutes(router_);
  addAuthRoutes(router_);
  addCompanyRoutes(router_);
  addAccountRoutes(router_);
  addOnboardingRoutes(router_);
  addStationRoutes(router_);
  if (settings_.testMode) addTestRoutes(router_);
  addPublicPages(server_, *this);  // before the router's catch-all handlers
  router_.install(server_);
  server_.set_payload_max_length(32 * 1024 * 1024);
  server_.set_keep_alive_max_count(1000);
  server_.set_tcp_nodelay(true);
  // A kept-alive connection holds its worker until it closes, so the pool must outnumber the
  // connections browsers and pages keep open, or later ones wait for seconds.
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  if (settings_.demo && !accounts_.byEmail(settings_.demoEmail)) seedDemo();
}

Service::~Service() { stop(); }

int Service::bind() {
  if (settings_.port == 0)
    port_ = server_.bind_to_any_port("127.0.0.1");
  else
    port_ = server_.bind_to_port("127.0.0.1", settings_.port) ? settings_.port : -1;
  // The public pages it serves call it from its own origin.
  if (port_ > 0)
    for (const char* host : {"http://127.0.0.1:", "http://localhost:"})
      origins_.allowed.push_back(host + std::to_string(port_));
  return port_;
}

void Service::listen() {
  {
    std::lock_guard lk(pruneMutex_);
    stopping_ = false;
  }
  pruner_ = std::thread([this] {
    std::unique_lock lk(pruneMutex_);
    while (!pruneWake_.wait_for(lk, std::chrono::seconds(settings_.pruneIntervalSeconds), [this] { return stopping_; })) {
      lk.unlock();
      try {
        prune();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "limpeza falhou: %s\n", e.what());
      }
      lk.lock();
    }
  });
  server_.listen_after_bind();
  {
    std::lock_guard lk(pruneMutex_);
    stopping_ = true;
  }
  pruneWake_.notify_all();
  pruner_.join();
}

void Service::prune() {
  accounts_.prune();
  AuthCodes(*db_, clock_).prune();
  Lockout(*db_, clock_).prune(settings_.lockoutSeconds);
  idempotency_.prune(settings_.idempotencyTtlSeconds);
}

int Service::startInBackground() {
  if (bind() < 0) return -1;
  thread_ = std::thread([this] { listen(); });
  // stop() is a no-op until the server runs, so a stop right after start would be lost.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void Service::stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void Service::seedDemo() {
  auto user = accounts_.createUser(settings_.demoEmail, settings_.demoPassword, "Conta de demonstração", true);
  if (!user) return;
  CompanyInfo info{"Kianda Comércio, Lda", "Talatona, Luanda", "923000000", settings_.demoEmail, "", ""};
  auto created = tenants_.createTenant(user->uid, "5417000000", "colectiva", info);
  if (!created) return;
  const std::string tenantId = *created;
  accounts_.setTenant(user->uid, tenantId);
  if (auto store = tenants_.mainStore(tenantId)) tenants_.createPosto(tenantId, *store, "Caixa 1");
  // Staff who sign in at the station with the demo PIN (Ana also by user name and password).
  for (auto [email, name, username] : {std::tuple{"ana.caixa@kianda.demo", "Ana Caixa", "ana"},
                                       std::tuple{"bruno.caixa@kianda.demo", "Bruno Caixa", "bruno"}}) {
    auto staff = accounts_.createUser(email, settings_.demoPassword, name, true);
    if (!staff) continue;
    accounts_.setTenant(staff->uid, tenantId);
    const std::string member = tenants_.createMember(tenantId, staff->uid, name, {"sell", "cash"}, std::nullopt);
    tenants_.setMemberSignIn(member, hashPassword(settings_.demoPin, settings_.passwordCost), username,
                             hashPassword(settings_.demoPassword, settings_.passwordCost));
  }
}

void Service::reset() {
  {
    Transaction tx(*db_);
    // Children before parents (foreign keys).
    for (const char* table :
         {"auth_codes", "sign_in_failures", "logos", "id_tokens", "sessions", "idempotency", "records", "postos", "members", "users", "stores", "tenants", "site"})
      db_->exec(std::string("DELETE FROM ") + table);
    tx.commit();
  }
  mailbox_.clear();
  faults_.clear();
  clock_.reset();
  if (settings_.demo) seedDemo();
}

}  // namespace zcloud
