// What the route handlers work with: the domain modules and the few facilities of the service the
// endpoints need (the clock, the settings, the site's origin, the test controls). Service builds each
// module once and hands this out; handlers reach it as ctx.mods. No database handle: handlers never
// write SQL, and the request's transaction is the router's.
#pragma once
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/crypto.h"
#include "core/settings.h"
#include "domain/accounting.h"
#include "domain/accounts.h"
#include "domain/activity.h"
#include "domain/backups.h"
#include "domain/cash.h"
#include "domain/categories.h"
#include "domain/credentials.h"
#include "domain/customers.h"
#include "domain/documents.h"
#include "domain/expenses.h"
#include "domain/mailbox.h"
#include "domain/notifications.h"
#include "domain/product_files.h"
#include "domain/product_import.h"
#include "domain/products.h"
#include "domain/purchases.h"
#include "domain/records.h"
#include "domain/reports.h"
#include "domain/sales_documents.h"
#include "domain/site.h"
#include "domain/stations.h"
#include "domain/stock.h"
#include "domain/stock_batches.h"
#include "domain/suppliers.h"
#include "domain/team.h"
#include "domain/tenants.h"
#include "http/faults.h"
#include "ruxi/assistant.h"
#include "ruxi/conversations.h"
#include "ruxi/operations.h"

namespace zcloud {

// Whether the database can be written (the health route tells the page).
struct StorageHealth {
  bool writable = true;
  std::string code;         // when not: STORAGE_FULL, DATABASE_READ_ONLY or UNAVAILABLE
  int64_t logBytes = 0;     // the write-ahead log's file
  int64_t logWritten = 0;   // bytes written to it since the service started
  bool logGrowing = false;  // not folded back into the database (see LogState::growing)
};

struct Modules {
  const Settings& settings;
  Clock& clock;
  Accounts& accounts;
  PasswordHasher& hasher;
  AuthCodes& authCodes;
  Lockout& lockout;
  const KeyVault& keyVault;
  Site& site;
  Tenants& tenants;
  Team& team;
  Records& records;
  Stations& stations;
  Stock& stock;
  StockCounts& stockCounts;
  StockTransfers& stockTransfers;
  Categories& categories;
  Products& products;
  ProductImport& productImport;
  ProductFiles& productFiles;
  Customers& customers;
  Suppliers& suppliers;
  Purchases& purchases;
  Documents& documents;
  SalesDocuments& sales;
  CashSessions& cash;
  Expenses& expenses;
  Accounting& accounting;
  Reports& reports;
  Activity& activity;
  Notifications& notifications;
  Backups& backups;
  ruxi::Conversations& conversations;
  ruxi::Assistant& assistant;
  ruxi::Actions& actions;
  Mailbox& mailbox;
  Faults& faults;
  // Where browsers reach this service ("http://127.0.0.1:<port>"), known once it is bound.
  std::function<std::string()> siteOrigin;
  std::function<StorageHealth()> storageHealth;
  // Test controls: empties every table (and seeds the demo again), runs the timed jobs now.
  std::function<void()> reset;
  std::function<void()> wakeTimedJobs;
};

}  // namespace zcloud
