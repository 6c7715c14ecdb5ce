// The whole service: settings, database, domain modules, test controls and the HTTP server. It builds
// every module once; the routes get them as Modules (routes/modules.h), never the service itself.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/db.h"
#include "core/settings.h"
#include "domain/accounts.h"
#include "domain/backups.h"
#include "domain/cash.h"
#include "domain/categories.h"
#include "domain/customers.h"
#include "domain/accounting.h"
#include "domain/activity.h"
#include "domain/expenses.h"
#include "domain/notifications.h"
#include "domain/reports.h"
#include "domain/product_files.h"
#include "domain/product_import.h"
#include "domain/products.h"
#include "domain/credentials.h"
#include "domain/purchases.h"
#include "domain/documents.h"
#include "domain/idempotency.h"
#include "domain/mailbox.h"
#include "domain/records.h"
#include "domain/sales_documents.h"
#include "domain/site.h"
#include "domain/stations.h"
#include "domain/stock.h"
#include "domain/stock_batches.h"
#include "domain/suppliers.h"
#include "domain/team.h"
#include "domain/tenants.h"
#include "http/cors.h"
#include "http/faults.h"
#include "http/router.h"
#include "http/server.h"
#include "routes/modules.h"
#include "ruxi/assistant.h"
#include "ruxi/conversations.h"
#include "ruxi/operations.h"

namespace zcloud {

class Service {
 public:
  explicit Service(Settings settings);
  ~Service();

  // Binds 127.0.0.1 (port 0: a free one) and returns the port, or -1 (see bindError()). A port
  // another program listens on is never shared (no SO_REUSEPORT).
  int bind();
  // Why bind() failed, in Portuguese for the person who started the service.
  std::string bindError() const;
  void listen();  // blocks until stop()
  // bind() then listen on a thread of its own; for tests.
  int startInBackground();
  void stop();
  int port() const { return port_; }
  // Where browsers reach this service ("http://127.0.0.1:<port>"): the public pages and the
  // links of the e-mails it sends.
  std::string siteOrigin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Empties every table and, with --demo, seeds the demo data again.
  void reset();
  // Removes what has outlived its use: expired or revoked sessions and id tokens, used or
  // expired codes, idle attempt counters and stored answers older than their replay window.
  // Runs every pruneIntervalSeconds while the service listens.
  void prune();
  // The timed jobs, by the service's clock: closes the tills nobody closed on their day, files the
  // sales of products that changed category under their new one and makes the weekly copy of the
  // companies due one. Runs every jobStepMs while the service listens, and
  // when the test clock moves (wakeTimedJobs). Holds the write lock only for short steps.
  void runTimedJobs();
  void wakeTimedJobs();
  void seedDemo();

  const Settings& settings() const { return settings_; }
  Db& db() { return *db_; }
  Clock& clock() { return clock_; }
  Accounts& accounts() { return accounts_; }
  PasswordHasher& hasher() { return hasher_; }
  AuthCodes& authCodes() { return authCodes_; }
  Lockout& lockout() { return lockout_; }
  Site& site() { return site_; }
  Tenants& tenants() { return tenants_; }
  Team& team() { return team_; }
  Records& records() { return records_; }
  Stations& stations() { return stations_; }
  Stock& stock() { return stock_; }
  StockCounts& stockCounts() { return stockCounts_; }
  StockTransfers& stockTransfers() { return stockTransfers_; }
  Categories& categories() { return categories_; }
  Products& products() { return products_; }
  ProductImport& productImport() { return productImport_; }
  ProductFiles& productFiles() { return productFiles_; }
  Customers& customers() { return customers_; }
  Suppliers& suppliers() { return suppliers_; }
  Purchases& purchases() { return purchases_; }
  Idempotency& idempotency() { return idempotency_; }
  Documents& documents() { return documents_; }
  SalesDocuments& sales() { return sales_; }
  CashSessions& cash() { return cash_; }
  Expenses& expenses() { return expenses_; }
  Accounting& accounting() { return accounting_; }
  Reports& reports() { return reports_; }
  Activity& activity() { return activity_; }
  Notifications& notifications() { return notifications_; }
  Backups& backups() { return backups_; }
  ruxi::Conversations& conversations() { return conversations_; }
  Mailbox& mailbox() { return mailbox_; }
  Faults& faults() { return faults_; }
  const KeyVault& keyVault() const { return keyVault_; }
  const OriginPolicy& origins() const { return origins_; }
  // Modules add their routes here before the server starts.
  Router& router() { return router_; }
  HttpServer& server() { return server_; }

  // Whether the database can be written: a real write of a row of `site` (while writers hold the
  // lock, the outcome of the latest write), and with a data folder whether its disk is full, at
  // most every two seconds, sooner after a write failed.
  StorageHealth storageHealth();

 private:
  Settings settings_;
  std::unique_ptr<Db> db_;
  Clock clock_;
  PasswordHasher hasher_;
  Accounts accounts_;
  AuthCodes authCodes_;
  Lockout lockout_;
  Site site_;
  Tenants tenants_;
  Team team_;
  Records records_;
  Stations stations_;
  Stock stock_;
  StockCounts stockCounts_;
  StockTransfers stockTransfers_;
  Categories categories_;
  Products products_;
  ProductImport productImport_;
  bool ownFilesDir_ = false;  // before filesDir_, which sets it
  std::string filesDir_;      // digital files; a private temporary folder without a data folder
  ProductFiles productFiles_;
  Customers customers_;
  Suppliers suppliers_;
  Purchases purchases_;
  Idempotency idempotency_;
  Documents documents_;
  SalesDocuments sales_;
  CashSessions cash_;
  Expenses expenses_;
  Accounting accounting_;
  Reports reports_;
  Activity activity_;
  Notifications notifications_;
  Backups backups_;
  ruxi::Conversations conversations_;
  ruxi::Assistant assistant_;
  ruxi::Actions actions_;
  Mailbox mailbox_;
  Faults faults_;
  KeyVault keyVault_;
  OriginPolicy origins_;
  Modules modules_;
  Router router_;
  HttpServer server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex healthMutex_;
  StorageHealth health_;
  std::chrono::steady_clock::time_point healthAt_{};
  std::mutex pruneMutex_;
  std::condition_variable pruneWake_;
  bool stopping_ = false;
  std::thread pruner_;
  std::thread agtStep_;
  std::thread jobs_;
  bool jobsWanted_ = false;  // under pruneMutex_
};

}  // namespace zcloud
