/*
 * Assembles the service: modules built over a shared database and clock, a router that reaches
 * them through modules_, and an HTTP server bound to the loopback address. Construction migrates
 * the schema and registers the routes, bind takes the port, and listen serves until the server
 * stops, while three threads of its own prune, settle tax submissions and run timed jobs. Those
 * threads share pruneMutex_, pruneWake_ and stopping_, through which listen ends them before it
 * returns. Storage health is probed on request and cached briefly, and demo data can be seeded at
 * the start or after a reset.
 */
#include "service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "demo_catalog.h"
#include "domain/sales_figures.h"
#include "domain/schema.h"
#include "routes/routes.h"
#include "web/public_pages.h"

namespace zcloud {

// The data folder is the service's alone: made 0700 (an existing one is brought to 0700), and the
// files in it 0600 (the database with its -wal and -shm, see Db; the key-encryption key).
static std::string prepareDataDir(const std::string& dir) {
  // Without a folder there is nothing to prepare, and the empty path is handed on to Db for an
  // in-memory database.
  if (dir.empty()) return "";
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("não foi possível criar a pasta de dados " + dir + ": " + ec.message());
  ::chmod(dir.c_str(), 0700);
  const std::string key = dir + "/key-encryption.key";
  struct stat st {};
  // The mask 0077 picks the group and other bits: a key file at 0644 leaves 0044 and is brought to
  // 0600, one already at 0600 is not touched, and a missing one is skipped.
  if (::stat(key.c_str(), &st) == 0 && (st.st_mode & 0077)) ::chmod(key.c_str(), 0600);
  return dir + "/zuvarento-cloud.db";
}

// Digital files live in the data folder's "files"; a service without one (tests) gets a private
// temporary folder, removed with it.
static std::string filesFolder(const std::string& dataDir, bool& temporary) {
  // The flag is set only on the temporary path, and the destructor deletes the folder on the
  // strength of it, so a configured data folder must never set it. mkdtemp writes the final name
  // over the X's in tmpl, which is why it needs the writable buffer.
  if (!dataDir.empty()) return dataDir + "/files";
  std::string tmpl = (std::filesystem::temp_directory_path() / "zuvarento-files-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("não foi possível criar a pasta temporária dos arquivos");
  temporary = true;
  return tmpl;
}

static ServerLimits limitsOf(const Settings& s) {
  ServerLimits l;
  l.maxConnectionsPerClient = s.maxConnectionsPerClient;
  l.maxConnections = s.maxConnections;
  l.reservedConnections = s.reservedConnections;
  l.readTimeoutMs = s.readTimeoutMs;
  l.headerTimeoutMs = s.headerTimeoutMs;
  l.bodyTimeoutMs = s.bodyTimeoutMs;
  l.keepAliveTimeoutMs = s.keepAliveTimeoutMs;
  return l;
}

// Members are initialised in the order the class declares them, not the order listed here, so db_
// and every module passed to another one have to be declared before their users. The lambdas only
// capture this and are meant to be called later, once the members they reach exist.
Service::Service(Settings settings)
    : settings_(std::move(settings)),
      db_(std::make_unique<Db>(prepareDataDir(settings_.dataDir))),
      hasher_(settings_.passwordCost, settings_.hashSlots, std::chrono::milliseconds(settings_.hashWaitMs)),
      accounts_(*db_, clock_, hasher_,
                AccountSettings{settings_.idTokenTtlSeconds, settings_.refreshTokenTtlSeconds, settings_.pinAttempts,
                                settings_.addressAttempts, settings_.lockoutSeconds}),
      authCodes_(*db_, clock_),
      lockout_(*db_, clock_),
      site_(*db_),
      tenants_(*db_, clock_),
      team_(*db_, clock_, accounts_),
      records_(*db_, clock_),
      stations_(*db_, clock_),
      stock_(*db_, clock_),
      stockCounts_(*db_, clock_, stock_),
      stockTransfers_(*db_, clock_, stock_),
      categories_(*db_, clock_),
      products_(*db_, clock_, stock_, [this] { return siteOrigin(); }),
      productImport_(*db_, products_),
      filesDir_(filesFolder(settings_.dataDir, ownFilesDir_)),
      productFiles_(*db_, clock_, filesDir_, settings_.uploadSlots),
      customers_(*db_, clock_),
      suppliers_(*db_, clock_),
      purchases_(*db_, clock_, stock_),
      idempotency_(*db_, clock_),
      documents_(*db_, clock_),
      sales_(*db_, clock_, tenants_, documents_,
             AgtSettings{settings_.agtDelaySeconds * 1000, settings_.agtPortalOrigin}),
      cash_(*db_, clock_),
      expenses_(*db_, clock_, [this] { return siteOrigin(); }),
      accounting_(*db_, clock_),
      reports_(*db_, clock_),
      activity_(*db_),
      notifications_(*db_, clock_),
      backups_(*db_, clock_, filesDir_),
      conversations_(*db_, clock_),
      assistant_({*db_, clock_, customers_, products_, stock_, sales_}),
      actions_({*db_, clock_, customers_, products_, stock_, sales_}),
      mailbox_(settings_.testMode, settings_.dataDir.empty() ? "" : settings_.dataDir + "/outbox"),
      keyVault_(settings_.keyEncryptionKeyFile, settings_.dataDir),
      origins_{settings_.allowOrigins, settings_.testMode},
      modules_{.settings = settings_,
               .clock = clock_,
               .accounts = accounts_,
               .hasher = hasher_,
               .authCodes = authCodes_,
               .lockout = lockout_,
               .keyVault = keyVault_,
               .site = site_,
               .tenants = tenants_,
               .team = team_,
               .records = records_,
               .stations = stations_,
               .stock = stock_,
               .stockCounts = stockCounts_,
               .stockTransfers = stockTransfers_,
               .categories = categories_,
               .products = products_,
               .productImport = productImport_,
               .productFiles = productFiles_,
               .customers = customers_,
               .suppliers = suppliers_,
               .purchases = purchases_,
               .documents = documents_,
               .sales = sales_,
               .cash = cash_,
               .expenses = expenses_,
               .accounting = accounting_,
               .reports = reports_,
               .activity = activity_,
               .notifications = notifications_,
               .backups = backups_,
               .conversations = conversations_,
               .assistant = assistant_,
               .actions = actions_,
               .mailbox = mailbox_,
               .faults = faults_,
               .siteOrigin = [this] { return siteOrigin(); },
               .storageHealth = [this] { return storageHealth(); },
               .reset = [this] { reset(); },
               .wakeTimedJobs = [this] { wakeTimedJobs(); }},
      router_({settings_, *db_, clock_, accounts_, tenants_, idempotency_, faults_, origins_}, modules_),
      server_(limitsOf(settings_)) {
  if (!cryptoInit()) throw std::runtime_error("libsodium failed to start");
  // The schema comes first because later steps, the demo seeding among them, work on its tables.
  db_->migrate(schemaMigrations());
  productFiles_.recoverInterrupted();
  addSiteRoutes(router_);
  addAuthRoutes(router_);
  addCompanyRoutes(router_);
  addAccountRoutes(router_);
  addOnboardingRoutes(router_);
  addStationRoutes(router_);
  addTeamRoutes(router_);
  addCatalogRoutes(router_);
  addStockRoutes(router_);
  addCustomerRoutes(router_);
  addDocumentRoutes(router_);
  addCashRoutes(router_);
  addExpenseRoutes(router_);
  addReportRoutes(router_);
  addPurchaseRoutes(router_);
  addStockBatchRoutes(router_);
  addImportRoutes(router_);
  addRuxiRoutes(router_);
  // The sales module gets its stock, till and refund functions after construction, and must have
  // them before listen lets requests in.
  sales_.setStock(documentStock(stock_));
  sales_.setTill(documentTill(cash_));
  sales_.setRefund(documentRefund(cash_));
  if (settings_.testMode) addTestRoutes(router_);
  addPublicPages(server_, *this);  // before the router's catch-all handlers
  router_.install(server_);
  server_.set_keep_alive_max_count(1000);
  server_.set_tcp_nodelay(true);
  // The demo account's e-mail marks a database that is already seeded, so a restart over the same
  // data folder does not create the demo company twice.
  if (settings_.demo && !accounts_.byEmail(settings_.demoEmail)) seedDemo();
}

// Stopping first waits for the background thread, so no request is still using the folder when it
// goes. remove_all reports into ec because an exception must not leave a destructor.
Service::~Service() {
  stop();
  if (ownFilesDir_) {
    std::error_code ec;
    std::filesystem::remove_all(filesDir_, ec);
  }
}

// Uses the port the server reports, not the one in the settings. Both loopback names are allowed
// because a browser treats them as different origins, even on one port.
int Service::bind() {
  port_ = server_.bindLoopback(settings_.port);
  // The public pages it serves call it from its own origin.
  if (port_ > 0)
    for (const char* host : {"http://127.0.0.1:", "http://localhost:"})
      origins_.allowed.push_back(host + std::to_string(port_));
  return port_;
}

// Repeats the failed bind on a plain socket to obtain the errno behind it, and turns that into a
// message for the user. If the second attempt succeeds, the message is the general one without a
// reason.
std::string Service::bindError() const {
  // Ask the system why, with a socket of our own.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(settings_.port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  int yes = 1;
  // Old connections still in TIME_WAIT would otherwise make the port look taken.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const int rc = fd < 0 ? -1 : ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Saved at once, since close and the string work below may change errno.
  const int err = errno;
  if (fd >= 0) ::close(fd);
  const std::string where = "a porta " + std::to_string(settings_.port) + " em 127.0.0.1";
  if (rc != 0 && err == EADDRINUSE)
    return "Não foi possível arrancar: " + where +
           " já está a ser usada por outro programa (talvez outro zuvarento-cloud). Feche-o ou escolha outra "
           "porta com --port.";
  if (rc != 0 && err == EACCES) return "Não foi possível arrancar: sem permissão para abrir " + where + ".";
  return "Não foi possível arrancar: não foi possível abrir " + where +
         (rc != 0 ? std::string(": ") + std::strerror(err) : "") + ".";
}

// Answers whether data can be written, with one probe at a time and a cached result. The probe has
// two halves: new bytes in the data folder, then a small committed write in the database. The
// second is skipped when the first finds the disk full.
StorageHealth Service::storageHealth() {
  using namespace std::chrono;
  const LogState log = db_->logState();
  // The log figures go into a copy at each return and health_ is stored without them, so a cached
  // answer still carries the current log size.
  const auto withLog = [&log](StorageHealth h) {
    h.logBytes = log.bytes;
    // With 4096-byte pages, 10 pages written count as 10 * (4096 + 24) = 41200 bytes.
    h.logWritten = log.pagesWritten * (log.pageSize + 24);  // each page with its frame header
    h.logGrowing = log.growing();
    return h;
  };
  std::unique_lock lk(healthMutex_, std::try_to_lock);
  if (!lk.owns_lock()) {
    // Another request is probing right now: its answer is as good as ours.
    std::lock_guard wait(healthMutex_);
    // Reached once the other request has released the mutex; a probe stores health_ before it does
    // so.
    return withLog(health_);
  }
  const auto now = steady_clock::now();
  // A result serves for under two seconds: one taken at second 10 answers at 11.5, and at 12 the
  // probe runs again. A recorded write failure bypasses the cache, so recovery shows at the next
  // request. The zero time point means that nothing has been probed yet.
  if (now - healthAt_ < seconds(2) && db_->lastWriteFailure() == 0 && healthAt_ != steady_clock::time_point{})
    return withLog(health_);
  StorageHealth h;
  if (!settings_.dataDir.empty()) {
    // The folder must take new bytes (a full disk may still let SQLite reuse its WAL for a while).
    // Only a full disk counts here: whether the database takes writes is the write below's to say.
    const std::string probe = settings_.dataDir + "/.write-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
      char block[4096] = {0};
      // fsync is part of the test because some file systems report a lack of space only when the
      // data is flushed. errno is kept before close and unlink can replace it.
      if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block) || ::fsync(fd) != 0) err = errno;
      ::close(fd);
      ::unlink(probe.c_str());
    }
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) h = {false, "STORAGE_FULL"};
  }
  if (h.writable) {
    try {
      DbScope scope = db_->connection();
      // A short wait keeps the health answer quick while a long write is under way. The connection
      // is used by others afterwards, so both the normal and the exception path put the timeout
      // back to 5000.
      sqlite3_busy_timeout(db_->raw(), 250);
      try {
        Transaction tx(*db_, std::chrono::milliseconds(250));
        // The fixed key lets each probe replace the row of the last one, and the commit makes it a
        // real write.
        Stmt up(*db_, "INSERT OR REPLACE INTO site (key, value) VALUES ('health.probe', ?)");
        up.bindAll(clock_.nowIso()).run();
        tx.commit();
      } catch (...) {
        sqlite3_busy_timeout(db_->raw(), 5000);
        throw;
      }
      sqlite3_busy_timeout(db_->raw(), 5000);
    } catch (const DbError& e) {
      if (e.primary() == SQLITE_BUSY || e.primary() == SQLITE_LOCKED) {
        // Writers hold the lock (or every connection): the latest write tells, whoever made it.
        const int last = db_->lastWriteFailure();
        // With no failure recorded, a busy database still counts as writable: somebody else is
        // writing to it.
        if (last != 0) h = {false, refusalFor(DbError("", last)).code};
      } else {
        h = {false, refusalFor(e).code};
      }
    }
  }
  health_ = h;
  healthAt_ = now;
  return withLog(h);
}

// Blocks until the server stops, and owns the three threads for that time. stopping_ is cleared
// before they start, since they leave their loops as soon as they see it set.
void Service::listen() {
  {
    std::lock_guard lk(pruneMutex_);
    stopping_ = false;
  }
  pruner_ = std::thread([this] {
    // What a crash left (a backup's private copy of the database holds every company) goes at once.
    try {
      backups_.sweep();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "limpeza falhou: %s\n", e.what());
    }
    std::unique_lock lk(pruneMutex_);
    // wait_for gives false when the interval runs out, which is the signal to work, and true when
    // stopping. The lock is released during the work so that stopping and waking do not wait for
    // it, and exceptions are caught because one leaving a thread would end the process.
    while (
        !pruneWake_.wait_for(lk, std::chrono::seconds(settings_.pruneIntervalSeconds), [this] { return stopping_; })) {
      lk.unlock();
      try {
        prune();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "limpeza falhou: %s\n", e.what());
      }
      lk.lock();
    }
  });
  // The simulated tax authority answers the submissions whose time has come.
  agtStep_ = std::thread([this] {
    // A step of zero or less switches this work off. The thread then ends at once but remains
    // joinable, so the join below still holds.
    if (settings_.agtStepMs <= 0) return;
    std::unique_lock lk(pruneMutex_);
    while (!pruneWake_.wait_for(lk, std::chrono::milliseconds(settings_.agtStepMs), [this] { return stopping_; })) {
      lk.unlock();
      try {
        sales_.settleDue();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "passo da AGT falhou: %s\n", e.what());
      }
      lk.lock();
    }
  });
  jobs_ = std::thread([this] {
    if (settings_.jobStepMs <= 0) return;
    std::unique_lock lk(pruneMutex_);
    for (;;) {
      // The result is not needed: both the timeout and a wake lead to a run, and stopping is
      // checked separately.
      pruneWake_.wait_for(lk, std::chrono::milliseconds(settings_.jobStepMs),
                          [this] { return stopping_ || jobsWanted_; });
      if (stopping_) return;
      // Cleared before the work starts, so a wake that arrives during the run sets it again and
      // leads to another run.
      jobsWanted_ = false;
      lk.unlock();
      try {
        runTimedJobs();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tarefas agendadas falharam: %s\n", e.what());
      }
      lk.lock();
    }
  });
  server_.listen_after_bind();
  {
    // Set under the mutex, so that no thread can check the flag, miss the change and then sleep
    // through the notification.
    std::lock_guard lk(pruneMutex_);
    stopping_ = true;
  }
  pruneWake_.notify_all();
  pruner_.join();
  agtStep_.join();
  jobs_.join();
}

// The lock is held only for the check between batches, so a long refiling does not delay shutdown
// by more than one batch of 16. Stopping there also skips the weekly backups.
void Service::runTimedJobs() {
  cash_.closeForgotten();
  // The documents of the products that changed category, filed again a few at a time until done
  // or the service stops.
  while (foldCategoryMoves(*db_, 16)) {
    std::lock_guard lk(pruneMutex_);
    if (stopping_) return;
  }
  backups_.runWeekly();
}

void Service::wakeTimedJobs() {
  {
    std::lock_guard lk(pruneMutex_);
    jobsWanted_ = true;
  }
  // The three threads wait on the same condition; waking just one could pick a thread whose own
  // condition is still false, and the request would go unnoticed until the next step.
  pruneWake_.notify_all();
}

// An exception ends the round at the step that threw; listen logs it, and the next round starts
// again from the first step.
void Service::prune() {
  accounts_.prune();
  authCodes_.prune();
  lockout_.prune(settings_.lockoutSeconds);
  idempotency_.prune(settings_.idempotencyTtlSeconds);
  productFiles_.prune();
  backups_.sweep();
  conversations_.expireDue();
}

// Binding happens on the caller's thread, so a failure comes back as -1 and the port is known on
// return. Only serving moves to the background.
int Service::startInBackground() {
  if (bind() < 0) return -1;
  thread_ = std::thread([this] { listen(); });
  // stop() is a no-op until the server runs, so a stop right after start would be lost.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

// Stopping the server makes listen return, which ends and joins its own threads; joining thread_
// waits for all of that. The joinable check lets the destructor call this after an explicit stop,
// or when listen ran on the caller's own thread.
void Service::stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

// Each step needs what the one before made: the user owns the company, the company has the store,
// and the till, catalogue and documents belong to the store. If the user or the company cannot be
// created, the seeding ends there.
void Service::seedDemo() {
  auto user = accounts_.createUser(settings_.demoEmail, settings_.demoPassword, "Conta de demonstração", true);
  if (!user) return;
  CompanyInfo info{"Kianda Comércio, Lda", "Talatona, Luanda", "923000000", settings_.demoEmail, "", ""};
  auto created = tenants_.createTenant(user->uid, "5417000000", "colectiva", info);
  if (!created) return;
  const std::string tenantId = *created;
  // The company is created with the user's id, so the link from the account back to the company
  // can only be set now.
  accounts_.setTenant(user->uid, tenantId);
  if (auto store = tenants_.mainStore(tenantId)) {
    const std::string posto = tenants_.createPosto(tenantId, *store, "Caixa 1");
    seedDemoCatalog(*this, tenantId, *store);
    seedDemoDocuments(*this, tenantId, *store, posto, user->uid);
  }
  // The demo's history is written straight into its records: its log comes from them.
  Transaction tx(*db_);
  activityFromRecords(*db_, tenantId);
  tx.commit();
  // Staff who sign in at the station with the demo PIN (Ana also by user name and password).
  for (auto [email, name, username] : {std::tuple{"ana.caixa@kianda.demo", "Ana Caixa", "ana"},
                                       std::tuple{"bruno.caixa@kianda.demo", "Bruno Caixa", "bruno"}}) {
    auto staff = accounts_.createUser(email, settings_.demoPassword, name, true);
    if (!staff) continue;
    accounts_.setTenant(staff->uid, tenantId);
    // Staff get the sell and cash permissions only, and their PIN and password are hashed
    // separately.
    const std::string member = tenants_.createMember(tenantId, staff->uid, name, {"sell", "cash"}, std::nullopt);
    tenants_.setMemberSignIn(member, hashPassword(settings_.demoPin, settings_.passwordCost), username,
                             hashPassword(settings_.demoPassword, settings_.passwordCost));
  }
}

// Empties the listed tables in one transaction, so a failure leaves the data as it was, and only
// then clears what lives outside the database. A new table that refers to others has to go above
// them in the list.
void Service::reset() {
  {
    Transaction tx(*db_);
    // Children before parents (foreign keys).
    for (const char* table : {"activity_log",
                              "expense_attachments",
                              "expenses",
                              "notifications_seen",
                              "accounting_settings",
                              "backups",
                              "ruxi_messages",
                              "ruxi_actions",
                              "ruxi_conversations",
                              "cash_sale_payments",
                              "cash_sales",
                              "cash_movements",
                              "cash_sessions",
                              "auth_codes",
                              "sign_in_failures",
                              "logos",
                              "id_tokens",
                              "sessions",
                              "idempotency",
                              "documents",
                              "document_totals",
                              kSaleFiguresTable,
                              "receivables",
                              "receivable_totals",
                              "sales_lines",
                              "sales_line_payments",
                              "sales_by_category",
                              "sale_categories",
                              "category_moves",
                              "document_series",
                              "records",
                              "stock_moves",
                              "stock_levels",
                              "stock_settings",
                              "stock_warehouse_totals",
                              "stock_totals",
                              "warehouses",
                              "uploads",
                              "product_files",
                              "product_images",
                              "products_search",
                              "products",
                              "categories",
                              "customers_search",
                              "customers",
                              "postos",
                              "members",
                              "users",
                              "stores",
                              "tenants",
                              "site"})
      db_->exec(std::string("DELETE FROM ") + table);
    tx.commit();
  }
  {
    std::error_code ec;
    // Runs after the commit, so a rolled-back reset never leaves rows whose files are gone. If the
    // folder cannot be opened, the iterator is at its end and nothing is removed.
    for (const auto& f : std::filesystem::directory_iterator(filesDir_, ec)) std::filesystem::remove(f.path(), ec);
  }
  mailbox_.clear();
  faults_.clear();
  clock_.reset();
  // Last, so the demo is written into the emptied tables with the clock already reset.
  if (settings_.demo) seedDemo();
}

}  // namespace zcloud
