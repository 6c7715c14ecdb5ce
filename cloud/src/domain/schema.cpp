#include "domain/schema.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "core/crypto.h"
#include "core/text.h"
#include "domain/activity.h"
#include "domain/detail/search_sql.h"
#include "domain/products.h"
#include "domain/sales_figures.h"

namespace zcloud {

// Append only: a released migration is never edited, a change is a new number.
static const char* kV1 = R"SQL(
CREATE TABLE tenants (
  id TEXT PRIMARY KEY,
  nif TEXT NOT NULL,
  taxpayer_type TEXT NOT NULL DEFAULT 'colectiva',
  company TEXT NOT NULL DEFAULT '{}',
  has_logo INTEGER NOT NULL DEFAULT 0,
  logo_url TEXT,
  fe_configured INTEGER NOT NULL DEFAULT 0,
  fe_updated_at TEXT,
  fe_mode TEXT NOT NULL DEFAULT 'agt',
  active INTEGER NOT NULL DEFAULT 1,
  owner_uid TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE users (
  uid TEXT PRIMARY KEY,
  email TEXT UNIQUE COLLATE NOCASE,
  password_hash TEXT,
  email_verified INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  avatar_url TEXT NOT NULL DEFAULT '',
  tenant_id TEXT REFERENCES tenants(id),
  tour_done_at TEXT,
  disabled INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE stores (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  main INTEGER NOT NULL DEFAULT 0,
  warehouse_id TEXT,
  scale TEXT,
  idle_minutes INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX stores_tenant ON stores(tenant_id);
CREATE TABLE members (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  uid TEXT UNIQUE REFERENCES users(uid),
  name TEXT NOT NULL DEFAULT '',
  username TEXT,
  role TEXT NOT NULL DEFAULT 'caixa',
  role_label TEXT NOT NULL DEFAULT '',
  perms TEXT NOT NULL DEFAULT '[]',
  store_ids TEXT,
  discount_limit REAL NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1,
  pin_hash TEXT,
  password_hash TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX members_tenant ON members(tenant_id);
CREATE TABLE postos (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  store_id TEXT NOT NULL REFERENCES stores(id),
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  secret_digest TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES users(uid),
  refresh_digest TEXT NOT NULL UNIQUE,
  created_at_ms INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE id_tokens (
  digest TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at_ms INTEGER NOT NULL
);
CREATE INDEX id_tokens_session ON id_tokens(session_id);
CREATE TABLE idempotency (
  scope TEXT NOT NULL,
  key TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (scope, key)
);
CREATE TABLE records (
  tenant_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  store_id TEXT,
  data TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, kind, id)
);
CREATE TABLE site (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL";

// One-time e-mail codes, sign-in failures for the lock-out, sealed tax-authority keys and logos.
static const char* kV2 = R"SQL(
CREATE TABLE auth_codes (
  digest TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  uid TEXT NOT NULL REFERENCES users(uid),
  expires_at_ms INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sign_in_failures (
  key TEXT PRIMARY KEY,
  count INTEGER NOT NULL,
  first_at_ms INTEGER NOT NULL,
  locked_until_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE logos (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id),
  content_type TEXT NOT NULL,
  data_b64 TEXT NOT NULL,
  version INTEGER NOT NULL
);
ALTER TABLE tenants ADD COLUMN fe_key_sealed TEXT;
)SQL";

// Binary data as BLOBs (logos and sealed keys were base64 texts), and a company tax id registered
// once: the key column holds the normalised id, left empty on later companies of a tax id that was
// already taken before the rule, so their rows are kept.
static const char* kV3 = R"SQL(
ALTER TABLE logos RENAME TO logos_v2;
CREATE TABLE logos (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id),
  content_type TEXT NOT NULL,
  data BLOB NOT NULL,
  version INTEGER NOT NULL
);
ALTER TABLE tenants ADD COLUMN nif_key TEXT;
UPDATE tenants SET nif_key = upper(trim(nif))
  WHERE rowid IN (SELECT MIN(rowid) FROM tenants GROUP BY upper(trim(nif)));
CREATE UNIQUE INDEX tenants_nif_key ON tenants(nif_key);
)SQL";

// The catalogue, stock and customers as real tables, so that every filter and search of the screens
// meets an index. Amounts are integer cents and quantities integer thousandths (no binary
// fractions drift through sums). The *_search tables hold each record's folded text (lower case,
// no accents) for substring search with trigrams; their rowid is the record's rowid.
static const char* kV4 = R"SQL(
CREATE TABLE categories (
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, id)
);
CREATE INDEX categories_name ON categories(tenant_id, name_key);
CREATE TABLE products (
  rowid INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  type TEXT NOT NULL,
  code TEXT NOT NULL DEFAULT '',
  barcode TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  price_cents INTEGER NOT NULL,
  iva REAL NOT NULL,
  scheme TEXT NOT NULL DEFAULT '',
  cost_cents INTEGER,
  stock_alert_milli INTEGER,
  category_id TEXT,
  digital_type TEXT,
  image_version INTEGER,
  file TEXT,
  mock INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX products_id ON products(tenant_id, id);
CREATE UNIQUE INDEX products_code ON products(tenant_id, code COLLATE NOCASE) WHERE code <> '';
CREATE UNIQUE INDEX products_barcode ON products(tenant_id, barcode) WHERE barcode <> '';
CREATE INDEX products_name ON products(tenant_id, name_key, id);
CREATE INDEX products_type ON products(tenant_id, type, name_key, id);
CREATE INDEX products_category ON products(tenant_id, category_id, name_key, id);
CREATE VIRTUAL TABLE products_search USING fts5(text, tokenize = 'trigram');
CREATE TABLE product_images (
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  content_type TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (tenant_id, product_id)
);
CREATE TABLE uploads (
  digest TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  expires_at_ms INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'issued'
);
CREATE INDEX uploads_expiry ON uploads(expires_at_ms);
CREATE TABLE product_files (
  key TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  content_type TEXT NOT NULL
);
CREATE INDEX product_files_product ON product_files(tenant_id, product_id);
CREATE TABLE customers (
  rowid INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  nif TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  credit_limit_cents INTEGER,
  mock INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX customers_id ON customers(tenant_id, id);
CREATE INDEX customers_name ON customers(tenant_id, name_key, id);
CREATE INDEX customers_nif ON customers(tenant_id, nif);
CREATE VIRTUAL TABLE customers_search USING fts5(text, tokenize = 'trigram');
CREATE TABLE warehouses (
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, id)
);
CREATE TABLE stock_levels (
  tenant_id TEXT NOT NULL,
  warehouse_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  qty_milli INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, warehouse_id, product_id)
);
CREATE INDEX stock_levels_product ON stock_levels(tenant_id, product_id);
CREATE TABLE stock_moves (
  seq INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  warehouse_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  kind TEXT NOT NULL,
  qty_milli INTEGER NOT NULL,
  balance_milli INTEGER NOT NULL,
  ref_number TEXT,
  reason TEXT,
  by_name TEXT,
  at TEXT NOT NULL
);
CREATE UNIQUE INDEX stock_moves_id ON stock_moves(tenant_id, id);
CREATE INDEX stock_moves_warehouse ON stock_moves(tenant_id, warehouse_id, seq);
CREATE INDEX stock_moves_tenant ON stock_moves(tenant_id, seq);
CREATE TABLE stock_settings (
  tenant_id TEXT PRIMARY KEY,
  allow_negative INTEGER NOT NULL DEFAULT 0,
  offline_queue INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
)SQL";

// Sales documents: one row each (the record as JSON, with the columns lists, totals and the
// tax-authority step need) and the numbering series per company, type and year.
static const char* kV5 = R"SQL(
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  store_id TEXT,
  number TEXT NOT NULL,
  type TEXT NOT NULL,
  year INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  month TEXT NOT NULL,
  issued_at TEXT NOT NULL,
  customer_name TEXT NOT NULL,
  customer_nif TEXT NOT NULL,
  customer_key TEXT,
  fiscal_amount REAL NOT NULL,
  agt_status TEXT,
  agt_due_ms INTEGER,
  agt_outcome TEXT,
  print_count INTEGER NOT NULL DEFAULT 0,
  data TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (tenant_id, number),
  UNIQUE (tenant_id, type, year, seq)
);
CREATE INDEX documents_recent ON documents(tenant_id, issued_at);
CREATE INDEX documents_by_type ON documents(tenant_id, type, issued_at);
CREATE INDEX documents_by_month ON documents(tenant_id, month, issued_at);
CREATE INDEX documents_agt_due ON documents(agt_due_ms) WHERE agt_due_ms IS NOT NULL;
CREATE INDEX documents_agt_pending ON documents(tenant_id, agt_status);
CREATE INDEX documents_customer ON documents(tenant_id, customer_key);
CREATE TABLE document_series (
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  type TEXT NOT NULL,
  year INTEGER NOT NULL,
  last INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, type, year)
);
)SQL";

// Cash sessions: one row per session (at most one open per till: a station, or a store without
// one), its movements, and the counter sales linked to it with what each left per payment method.
static const char* kV6 = R"SQL(
CREATE TABLE cash_sessions (
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  posto_id TEXT,
  till TEXT NOT NULL,
  uid TEXT NOT NULL,
  name TEXT,
  opening_float_cents INTEGER NOT NULL,
  status TEXT NOT NULL,
  opened_at TEXT NOT NULL,
  opened_at_client TEXT,
  closed_at TEXT,
  closed_at_client TEXT,
  closed_by_name TEXT,
  notes TEXT,
  auto_closed INTEGER NOT NULL DEFAULT 0,
  expected TEXT,
  declared TEXT,
  difference TEXT,
  recounted_at TEXT,
  recounted_by_name TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, id)
);
CREATE UNIQUE INDEX cash_sessions_one_open ON cash_sessions(tenant_id, till) WHERE status = 'OPEN';
CREATE INDEX cash_sessions_recent ON cash_sessions(tenant_id, opened_at);
CREATE INDEX cash_sessions_store ON cash_sessions(tenant_id, store_id, opened_at);
CREATE TABLE cash_movements (
  seq INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  session_id TEXT NOT NULL,
  type TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  reason TEXT NOT NULL,
  by_name TEXT NOT NULL,
  at TEXT NOT NULL,
  UNIQUE (tenant_id, id)
);
CREATE INDEX cash_movements_session ON cash_movements(tenant_id, session_id, seq);
CREATE TABLE cash_sales (
  tenant_id TEXT NOT NULL,
  document_number TEXT NOT NULL,
  session_id TEXT NOT NULL,
  total_cents INTEGER NOT NULL,
  sold_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, document_number)
);
CREATE INDEX cash_sales_session ON cash_sales(tenant_id, session_id);
CREATE TABLE cash_sale_payments (
  tenant_id TEXT NOT NULL,
  document_number TEXT NOT NULL,
  session_id TEXT NOT NULL,
  method TEXT NOT NULL,
  net_cents INTEGER NOT NULL
);
CREATE INDEX cash_sale_payments_session ON cash_sale_payments(tenant_id, session_id);
)SQL";

// The documents list's count and fiscal total per company, store, type and month, kept by the
// database itself with every document written, so the list's figures need no scan of the rows.
// Fiscal amounts are summed as integer cents; a document without a store counts under ''. The
// list's filters and order each meet an index of their own.
static const char* kV7 = R"SQL(
CREATE TABLE document_totals (
  tenant_id TEXT NOT NULL,
  type TEXT NOT NULL,
  month TEXT NOT NULL,
  store_id TEXT NOT NULL,
  count INTEGER NOT NULL,
  fiscal_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, type, month, store_id)
);
INSERT INTO document_totals (tenant_id, type, month, store_id, count, fiscal_cents)
  SELECT tenant_id, type, month, COALESCE(store_id, ''), COUNT(*), SUM(CAST(round(fiscal_amount * 100) AS INTEGER))
  FROM documents GROUP BY tenant_id, type, month, COALESCE(store_id, '');
CREATE TRIGGER documents_totals_insert AFTER INSERT ON documents BEGIN
  INSERT INTO document_totals (tenant_id, type, month, store_id, count, fiscal_cents)
    VALUES (NEW.tenant_id, NEW.type, NEW.month, COALESCE(NEW.store_id, ''), 1,
            CAST(round(NEW.fiscal_amount * 100) AS INTEGER))
    ON CONFLICT (tenant_id, type, month, store_id)
    DO UPDATE SET count = count + 1, fiscal_cents = fiscal_cents + excluded.fiscal_cents;
END;
CREATE TRIGGER documents_totals_delete AFTER DELETE ON documents BEGIN
  UPDATE document_totals SET count = count - 1,
    fiscal_cents = fiscal_cents - CAST(round(OLD.fiscal_amount * 100) AS INTEGER)
    WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '');
END;
CREATE TRIGGER documents_totals_update AFTER UPDATE OF tenant_id, type, month, store_id, fiscal_amount
  ON documents BEGIN
  UPDATE document_totals SET count = count - 1,
    fiscal_cents = fiscal_cents - CAST(round(OLD.fiscal_amount * 100) AS INTEGER)
    WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '');
  INSERT INTO document_totals (tenant_id, type, month, store_id, count, fiscal_cents)
    VALUES (NEW.tenant_id, NEW.type, NEW.month, COALESCE(NEW.store_id, ''), 1,
            CAST(round(NEW.fiscal_amount * 100) AS INTEGER))
    ON CONFLICT (tenant_id, type, month, store_id)
    DO UPDATE SET count = count + 1, fiscal_cents = fiscal_cents + excluded.fiscal_cents;
END;
CREATE INDEX documents_by_type_month ON documents(tenant_id, type, month, issued_at);
CREATE INDEX documents_by_store ON documents(tenant_id, store_id, issued_at);
)SQL";

// The stock list's summary kept by the database with every product and level written, so that no
// request adds up the whole catalogue. Per company: the physical products, and those in alert at
// no stock (an alert of 0 or more). Per warehouse with levels: how its levels change that alert
// count (in alert at their quantity minus in alert at 0) and their value at cost (thousandths of
// a unit times cents). A product without a level in a warehouse holds 0 there, which the
// company's figures count already. Levels only change their quantity; a product is written
// before its levels and removed after them.
static const char* kV8 = R"SQL(
CREATE TABLE stock_totals (
  tenant_id TEXT PRIMARY KEY,
  products INTEGER NOT NULL,
  low_at_zero INTEGER NOT NULL
);
CREATE TABLE stock_warehouse_totals (
  tenant_id TEXT NOT NULL,
  warehouse_id TEXT NOT NULL,
  low_delta INTEGER NOT NULL,
  value_milli_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, warehouse_id)
);
INSERT INTO stock_totals (tenant_id, products, low_at_zero)
  SELECT tenant_id, SUM(type = 'fisico'), SUM((type = 'fisico') * IFNULL(stock_alert_milli >= 0, 0))
  FROM products GROUP BY tenant_id;
INSERT INTO stock_warehouse_totals (tenant_id, warehouse_id, low_delta, value_milli_cents)
  SELECT l.tenant_id, l.warehouse_id,
    IFNULL(SUM((p.type = 'fisico') * (IFNULL(l.qty_milli <= p.stock_alert_milli, 0)
      - IFNULL(p.stock_alert_milli >= 0, 0))), 0),
    IFNULL(SUM((p.type = 'fisico') * l.qty_milli * IFNULL(p.cost_cents, 0)), 0)
  FROM stock_levels l LEFT JOIN products p ON p.tenant_id = l.tenant_id AND p.id = l.product_id
  GROUP BY l.tenant_id, l.warehouse_id;

CREATE TRIGGER stock_levels_totals_insert AFTER INSERT ON stock_levels BEGIN
  INSERT INTO stock_warehouse_totals (tenant_id, warehouse_id, low_delta, value_milli_cents)
    SELECT NEW.tenant_id, NEW.warehouse_id,
      IFNULL(SUM((p.type = 'fisico') * (IFNULL(NEW.qty_milli <= p.stock_alert_milli, 0)
        - IFNULL(p.stock_alert_milli >= 0, 0))), 0),
      IFNULL(SUM((p.type = 'fisico') * NEW.qty_milli * IFNULL(p.cost_cents, 0)), 0)
    FROM products p WHERE p.tenant_id = NEW.tenant_id AND p.id = NEW.product_id
    ON CONFLICT (tenant_id, warehouse_id) DO UPDATE SET low_delta = low_delta + excluded.low_delta,
      value_milli_cents = value_milli_cents + excluded.value_milli_cents;
END;
CREATE TRIGGER stock_levels_totals_update AFTER UPDATE OF qty_milli ON stock_levels BEGIN
  UPDATE stock_warehouse_totals SET
    low_delta = low_delta + IFNULL((SELECT (p.type = 'fisico') * (IFNULL(NEW.qty_milli <= p.stock_alert_milli, 0)
      - IFNULL(OLD.qty_milli <= p.stock_alert_milli, 0)) FROM products p
      WHERE p.tenant_id = NEW.tenant_id AND p.id = NEW.product_id), 0),
    value_milli_cents = value_milli_cents + IFNULL((SELECT (p.type = 'fisico') * (NEW.qty_milli - OLD.qty_milli)
      * IFNULL(p.cost_cents, 0) FROM products p WHERE p.tenant_id = NEW.tenant_id AND p.id = NEW.product_id), 0)
  WHERE tenant_id = NEW.tenant_id AND warehouse_id = NEW.warehouse_id;
END;
CREATE TRIGGER stock_levels_totals_delete AFTER DELETE ON stock_levels BEGIN
  UPDATE stock_warehouse_totals SET
    low_delta = low_delta - IFNULL((SELECT (p.type = 'fisico') * (IFNULL(OLD.qty_milli <= p.stock_alert_milli, 0)
      - IFNULL(p.stock_alert_milli >= 0, 0)) FROM products p
      WHERE p.tenant_id = OLD.tenant_id AND p.id = OLD.product_id), 0),
    value_milli_cents = value_milli_cents - IFNULL((SELECT (p.type = 'fisico') * OLD.qty_milli
      * IFNULL(p.cost_cents, 0) FROM products p WHERE p.tenant_id = OLD.tenant_id AND p.id = OLD.product_id), 0)
  WHERE tenant_id = OLD.tenant_id AND warehouse_id = OLD.warehouse_id;
END;

CREATE TRIGGER products_stock_totals_insert AFTER INSERT ON products BEGIN
  INSERT INTO stock_totals (tenant_id, products, low_at_zero)
    VALUES (NEW.tenant_id, NEW.type = 'fisico', (NEW.type = 'fisico') * IFNULL(NEW.stock_alert_milli >= 0, 0))
    ON CONFLICT (tenant_id) DO UPDATE SET products = products + excluded.products,
      low_at_zero = low_at_zero + excluded.low_at_zero;
END;
CREATE TRIGGER products_stock_totals_delete AFTER DELETE ON products BEGIN
  UPDATE stock_totals SET products = products - (OLD.type = 'fisico'),
    low_at_zero = low_at_zero - (OLD.type = 'fisico') * IFNULL(OLD.stock_alert_milli >= 0, 0)
  WHERE tenant_id = OLD.tenant_id;
END;
-- The product's levels count again with its new type, alert and cost.
CREATE TRIGGER products_stock_totals_update AFTER UPDATE OF type, stock_alert_milli, cost_cents ON products BEGIN
  UPDATE stock_totals SET
    products = products + (NEW.type = 'fisico') - (OLD.type = 'fisico'),
    low_at_zero = low_at_zero + (NEW.type = 'fisico') * IFNULL(NEW.stock_alert_milli >= 0, 0)
      - (OLD.type = 'fisico') * IFNULL(OLD.stock_alert_milli >= 0, 0)
  WHERE tenant_id = NEW.tenant_id;
  UPDATE stock_warehouse_totals SET
    low_delta = low_delta + (SELECT IFNULL(SUM(
        (NEW.type = 'fisico') * (IFNULL(l.qty_milli <= NEW.stock_alert_milli, 0) - IFNULL(NEW.stock_alert_milli >= 0, 0))
      - (OLD.type = 'fisico') * (IFNULL(l.qty_milli <= OLD.stock_alert_milli, 0) - IFNULL(OLD.stock_alert_milli >= 0, 0))
      ), 0) FROM stock_levels l WHERE l.tenant_id = NEW.tenant_id AND l.product_id = NEW.id
        AND l.warehouse_id = stock_warehouse_totals.warehouse_id),
    value_milli_cents = value_milli_cents + (SELECT IFNULL(SUM(l.qty_milli * (
        (NEW.type = 'fisico') * IFNULL(NEW.cost_cents, 0) - (OLD.type = 'fisico') * IFNULL(OLD.cost_cents, 0)
      )), 0) FROM stock_levels l WHERE l.tenant_id = NEW.tenant_id AND l.product_id = NEW.id
        AND l.warehouse_id = stock_warehouse_totals.warehouse_id)
  WHERE tenant_id = NEW.tenant_id
    AND warehouse_id IN (SELECT warehouse_id FROM stock_levels WHERE tenant_id = NEW.tenant_id AND product_id = NEW.id);
END;
)SQL";

// The Idempotency-Key a document was issued with, one document per key and company.
static const char* kV9 = R"SQL(
ALTER TABLE documents ADD COLUMN idempotency_key TEXT;
CREATE UNIQUE INDEX documents_by_key ON documents(tenant_id, idempotency_key) WHERE idempotency_key IS NOT NULL;
)SQL";

// Company settings: a store's address, phone and idle minutes (15 where no editor ever set them),
// a member's own discount limit (null: the role's), phone and last sign-in, a station's last use, and the company's
// backups (the ZIP lives in the files folder).
static const char* kV10 = R"SQL(
ALTER TABLE stores ADD COLUMN address TEXT NOT NULL DEFAULT '';
ALTER TABLE stores ADD COLUMN phone TEXT;
UPDATE stores SET idle_minutes = 15 WHERE idle_minutes = 0;
ALTER TABLE members ADD COLUMN discount_override REAL;
ALTER TABLE members ADD COLUMN phone TEXT;
ALTER TABLE members ADD COLUMN last_login_at TEXT;
ALTER TABLE postos ADD COLUMN last_seen_at TEXT;
CREATE INDEX members_username ON members(tenant_id, username COLLATE NOCASE);
CREATE TABLE backups (
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  by_name TEXT,
  counts TEXT NOT NULL,
  size INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  path TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, id)
);
CREATE INDEX backups_recent ON backups(tenant_id, created_at);
)SQL";

// Suppliers (searched like customers), purchases with their numbering, the supplier's invoice
// attached to one, stock counts and transfers. A purchase, count and transfer is kept whole as
// JSON beside the columns its list and state changes need; amounts in cents.
static const char* kV11 = R"SQL(
CREATE TABLE suppliers (
  rowid INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  nif TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX suppliers_id ON suppliers(tenant_id, id);
CREATE INDEX suppliers_name ON suppliers(tenant_id, name_key, id);
CREATE INDEX suppliers_nif ON suppliers(tenant_id, nif);
CREATE VIRTUAL TABLE suppliers_search USING fts5(text, tokenize = 'trigram');
CREATE TABLE purchases (
  rowid INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  number TEXT NOT NULL,
  status TEXT NOT NULL,
  supplier_id TEXT NOT NULL DEFAULT '',
  date TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX purchases_id ON purchases(tenant_id, id);
CREATE UNIQUE INDEX purchases_number ON purchases(tenant_id, number);
CREATE INDEX purchases_recent ON purchases(tenant_id, created_at);
CREATE INDEX purchases_status ON purchases(tenant_id, status, created_at);
CREATE VIRTUAL TABLE purchases_search USING fts5(text, tokenize = 'trigram');
CREATE TABLE purchase_attachments (
  tenant_id TEXT NOT NULL,
  purchase_id TEXT NOT NULL,
  name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  data BLOB NOT NULL,
  token TEXT NOT NULL UNIQUE,
  PRIMARY KEY (tenant_id, purchase_id)
);
CREATE TABLE stock_series (
  tenant_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  year INTEGER NOT NULL,
  last INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, kind, year)
);
CREATE TABLE stock_counts (
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  warehouse_id TEXT NOT NULL,
  status TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, id)
);
CREATE INDEX stock_counts_recent ON stock_counts(tenant_id, created_at);
CREATE TABLE stock_transfers (
  tenant_id TEXT NOT NULL,
  id TEXT NOT NULL,
  number TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, id),
  UNIQUE (tenant_id, number)
);
CREATE INDEX stock_transfers_recent ON stock_transfers(tenant_id, created_at);
)SQL";

// Expenses (amounts in cents; base and VAT split by the service from the paid total and the rate),
// each with at most one receipt kept in the database; notices each user has seen; the company's
// VAT regime.
static const char* kV12 = R"SQL(
CREATE TABLE expenses (
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  id TEXT NOT NULL,
  date TEXT NOT NULL,
  supplier_name TEXT NOT NULL,
  supplier_key TEXT NOT NULL,
  supplier_nif TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  document_number TEXT NOT NULL DEFAULT '',
  total_cents INTEGER NOT NULL,
  iva INTEGER NOT NULL,
  base_cents INTEGER NOT NULL,
  iva_cents INTEGER NOT NULL,
  payment_method TEXT NOT NULL DEFAULT '',
  purchase_number TEXT,
  mock INTEGER NOT NULL DEFAULT 0,
  created_by TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, id)
);
CREATE INDEX expenses_by_date ON expenses(tenant_id, date, created_at);
CREATE INDEX expenses_by_category ON expenses(tenant_id, category, date);
CREATE TABLE expense_attachments (
  tenant_id TEXT NOT NULL,
  expense_id TEXT NOT NULL,
  key TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (tenant_id, expense_id)
);
CREATE TABLE notifications_seen (
  tenant_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  id TEXT NOT NULL,
  seen_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, uid, id)
);
CREATE TABLE accounting_settings (
  tenant_id TEXT PRIMARY KEY,
  iva_regime TEXT,
  updated_at TEXT NOT NULL
);
)SQL";

// The assistant: each user's conversations with their messages, and the operations it proposed,
// which run once when confirmed and expire unconfirmed. A message that shows a proposal names it.
static const char* kV13 = R"SQL(
CREATE TABLE ruxi_conversations (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  title TEXT NOT NULL,
  awaiting TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX ruxi_conversations_user ON ruxi_conversations(tenant_id, uid, updated_at);
CREATE TABLE ruxi_messages (
  seq INTEGER PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  id TEXT NOT NULL,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  action_id TEXT,
  at TEXT NOT NULL
);
CREATE INDEX ruxi_messages_conversation ON ruxi_messages(conversation_id, seq);
CREATE TABLE ruxi_actions (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  payload TEXT NOT NULL,
  card TEXT NOT NULL,
  status TEXT NOT NULL,
  error TEXT,
  result TEXT,
  expires_at_ms INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX ruxi_actions_conversation ON ruxi_actions(conversation_id);
CREATE INDEX ruxi_actions_pending ON ruxi_actions(expires_at_ms) WHERE status = 'PENDING';
)SQL";

// A stored answer keeps the digest of the body it answered, so that a key sent again with another
// body is refused rather than answered with the first. Answers stored before keep an empty digest.
static const char* kV14 = R"SQL(
ALTER TABLE idempotency ADD COLUMN body_digest TEXT NOT NULL DEFAULT '';
)SQL";

// A station's session names its station: it ends when the station or its store is switched off.
static const char* kV15 = R"SQL(
ALTER TABLE sessions ADD COLUMN posto_id TEXT;
CREATE INDEX sessions_posto ON sessions(posto_id) WHERE posto_id IS NOT NULL;
)SQL";

static void decodeStoredBase64(Db& db) {
  {
    Stmt q(db, "SELECT tenant_id, content_type, data_b64, version FROM logos_v2");
    while (q.step()) {
      // A text that does not decode is kept as it is rather than lost.
      const std::string text = q.text(2);
      Stmt ins(db, "INSERT INTO logos (tenant_id, content_type, data, version) VALUES (?, ?, ?, ?)");
      ins.bindAll(q.text(0), q.text(1)).bindBlob(3, fromBase64(text).value_or(text)).bind(4, q.integer(3)).run();
    }
  }
  db.exec("DROP TABLE logos_v2");
  Stmt q(db, "SELECT id, fe_key_sealed FROM tenants WHERE typeof(fe_key_sealed) = 'text'");
  while (q.step()) {
    auto bin = fromBase64(q.text(1));
    if (!bin) continue;
    Stmt up(db, "UPDATE tenants SET fe_key_sealed = ? WHERE id = ?");
    up.bindBlob(1, *bin).bind(2, q.text(0)).run();
  }
}

// Product codes are one code whatever the case of any Latin letter (foldCode); a product is found
// by its description too.
static const char* kV16 = R"SQL(
DROP INDEX products_code;
)SQL";

// Codes that the old rule held apart and the new one makes one ("AÇO-1" and "aço-1"): the later
// product's code gets "-2" (or the next free number), so that the unique index can be made; then
// the products' search texts again, now with their descriptions. The unique index of the folded
// codes is 24's.
static void refoldCodesAndReindexProducts(Db& db) {
  {
    struct Row {
      int64_t rowid;
      std::string tenant, code;
    };
    std::vector<Row> rows;
    std::set<std::pair<std::string, std::string>> existing, seen;
    Stmt all(db, "SELECT rowid, tenant_id, code FROM products WHERE code <> '' ORDER BY created_at, rowid");
    while (all.step()) {
      rows.push_back({all.integer(0), all.text(1), all.text(2)});
      existing.insert({rows.back().tenant, foldCode(rows.back().code)});
    }
    std::vector<std::pair<int64_t, std::string>> renamed;
    for (const auto& r : rows) {
      if (seen.insert({r.tenant, foldCode(r.code)}).second) continue;
      for (int n = 2;; ++n) {
        const std::string next = r.code + "-" + std::to_string(n);
        const std::pair<std::string, std::string> key{r.tenant, foldCode(next)};
        if (!existing.count(key) && seen.insert(key).second) {
          renamed.emplace_back(r.rowid, next);
          break;
        }
      }
    }
    for (const auto& [rowid, code] : renamed) {
      Stmt up(db, "UPDATE products SET code = ? WHERE rowid = ?");
      up.bindAll(code, rowid).run();
    }
  }
  Stmt q(db, "SELECT rowid, name, code, barcode, description FROM products");
  while (q.step()) {
    Stmt del(db, "DELETE FROM products_search WHERE rowid = ?");
    del.bind(1, q.integer(0)).run();
    Stmt ins(db, "INSERT INTO products_search (rowid, text) VALUES (?, ?)");
    ins.bind(1, q.integer(0)).bind(2, detail::searchDocument({q.text(1), q.text(2), q.text(3), q.text(4)})).run();
  }
}

// The sales figures the accounts, the dashboard and the reports sum, kept with every document
// written (domain/sales_figures.h), and the invoices still to be received; then made from the
// documents already stored.
static const char* kV17 = R"SQL(
CREATE TABLE sales_by_day (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, day TEXT NOT NULL, pos INTEGER NOT NULL, type TEXT NOT NULL,
  count INTEGER NOT NULL, total_cents INTEGER NOT NULL, taxes_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day, store_id, pos, type)
) WITHOUT ROWID;
CREATE TABLE sales_by_hour (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, day TEXT NOT NULL, pos INTEGER NOT NULL, hour INTEGER NOT NULL,
  count INTEGER NOT NULL, total_cents INTEGER NOT NULL, taxes_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day, store_id, pos, hour)
) WITHOUT ROWID;
CREATE TABLE sales_by_person (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, day TEXT NOT NULL, pos INTEGER NOT NULL, person TEXT NOT NULL,
  count INTEGER NOT NULL, total_cents INTEGER NOT NULL, taxes_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day, store_id, pos, person)
) WITHOUT ROWID;
CREATE TABLE sales_by_rate (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, day TEXT NOT NULL, pos INTEGER NOT NULL, rate INTEGER NOT NULL,
  base_cents INTEGER NOT NULL, iva_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day, store_id, pos, rate)
) WITHOUT ROWID;
CREATE TABLE sales_by_payment (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, day TEXT NOT NULL, pos INTEGER NOT NULL, method TEXT NOT NULL,
  count INTEGER NOT NULL, base_cents INTEGER NOT NULL, total_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day, store_id, pos, method)
) WITHOUT ROWID;
CREATE TABLE sales_by_product (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, day TEXT NOT NULL, pos INTEGER NOT NULL,
  product_key TEXT NOT NULL, product_id TEXT, description TEXT NOT NULL,
  qty_milli INTEGER NOT NULL, base_cents INTEGER NOT NULL, total_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day, store_id, pos, product_key)
) WITHOUT ROWID;
CREATE TABLE sales_by_hour_month (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, month TEXT NOT NULL, pos INTEGER NOT NULL, hour INTEGER NOT NULL,
  count INTEGER NOT NULL, total_cents INTEGER NOT NULL, taxes_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, month, store_id, pos, hour)
) WITHOUT ROWID;
CREATE TABLE sales_by_person_month (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, month TEXT NOT NULL, pos INTEGER NOT NULL, person TEXT NOT NULL,
  count INTEGER NOT NULL, total_cents INTEGER NOT NULL, taxes_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, month, store_id, pos, person)
) WITHOUT ROWID;
CREATE TABLE sales_by_payment_month (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, month TEXT NOT NULL, pos INTEGER NOT NULL, method TEXT NOT NULL,
  count INTEGER NOT NULL, base_cents INTEGER NOT NULL, total_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, month, store_id, pos, method)
) WITHOUT ROWID;
CREATE TABLE sales_by_product_month (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, month TEXT NOT NULL, pos INTEGER NOT NULL,
  product_key TEXT NOT NULL, product_id TEXT, description TEXT NOT NULL,
  qty_milli INTEGER NOT NULL, base_cents INTEGER NOT NULL, total_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, month, store_id, pos, product_key)
) WITHOUT ROWID;
CREATE TABLE sales_by_customer (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, month TEXT NOT NULL, customer_name TEXT NOT NULL,
  count INTEGER NOT NULL, total_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, month, store_id, customer_name)
) WITHOUT ROWID;
CREATE TABLE receivables (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, number TEXT NOT NULL, customer_name TEXT NOT NULL,
  issued_at TEXT NOT NULL, issued_ms INTEGER NOT NULL, due_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, number)
);
CREATE INDEX receivables_largest ON receivables(tenant_id, due_cents DESC, issued_at);
CREATE INDEX receivables_age ON receivables(tenant_id, issued_ms, due_cents, store_id);
CREATE TABLE receivable_totals (
  tenant_id TEXT NOT NULL, store_id TEXT NOT NULL, count INTEGER NOT NULL, due_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, store_id)
) WITHOUT ROWID;
)SQL";

// The activity log as rows written with each write, filled from the records that carried it
// before (documents, till sessions and their movements, expenses).
static const char* kV18 = R"SQL(
CREATE TABLE activity_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id TEXT NOT NULL,
  at TEXT NOT NULL,
  occurred_at TEXT,
  actor_uid TEXT,
  actor_name TEXT NOT NULL DEFAULT '',
  store_id TEXT,
  posto_id TEXT,
  kind TEXT NOT NULL,
  action TEXT NOT NULL,
  summary TEXT NOT NULL,
  amount_cents INTEGER
);
CREATE INDEX activity_by_time ON activity_log(tenant_id, at, id);
CREATE INDEX activity_by_kind ON activity_log(tenant_id, kind, at, id);
)SQL";

// The documents list's text search: a trigram index of the numbers, and the count and fiscal
// total per customer under the list's filters, both kept by the database with every document
// written, so a search reads the customers and the numbers it finds, not every document. The
// product list's count per company, type and category ('' for none), kept the same way.
static const char* kV19 = R"SQL(
CREATE TABLE product_totals (
  tenant_id TEXT NOT NULL,
  type TEXT NOT NULL,
  category_id TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, type, category_id)
);
INSERT INTO product_totals (tenant_id, type, category_id, count)
  SELECT tenant_id, type, COALESCE(category_id, ''), COUNT(*) FROM products
  GROUP BY tenant_id, type, COALESCE(category_id, '');
CREATE TRIGGER products_totals_insert AFTER INSERT ON products BEGIN
  INSERT INTO product_totals (tenant_id, type, category_id, count)
    VALUES (NEW.tenant_id, NEW.type, COALESCE(NEW.category_id, ''), 1)
    ON CONFLICT (tenant_id, type, category_id) DO UPDATE SET count = count + 1;
END;
CREATE TRIGGER products_totals_delete AFTER DELETE ON products BEGIN
  UPDATE product_totals SET count = count - 1
    WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND category_id = COALESCE(OLD.category_id, '');
END;
CREATE TRIGGER products_totals_update AFTER UPDATE OF tenant_id, type, category_id ON products BEGIN
  UPDATE product_totals SET count = count - 1
    WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND category_id = COALESCE(OLD.category_id, '');
  INSERT INTO product_totals (tenant_id, type, category_id, count)
    VALUES (NEW.tenant_id, NEW.type, COALESCE(NEW.category_id, ''), 1)
    ON CONFLICT (tenant_id, type, category_id) DO UPDATE SET count = count + 1;
END;
CREATE VIRTUAL TABLE documents_search USING fts5(number, tokenize = 'trigram');
INSERT INTO documents_search (rowid, number) SELECT rowid, number FROM documents;
CREATE INDEX documents_by_customer ON documents(tenant_id, customer_name, customer_nif);
CREATE TABLE document_customers (
  tenant_id TEXT NOT NULL,
  type TEXT NOT NULL,
  month TEXT NOT NULL,
  store_id TEXT NOT NULL,
  customer_name TEXT NOT NULL,
  customer_nif TEXT NOT NULL,
  count INTEGER NOT NULL,
  fiscal_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, type, month, store_id, customer_name, customer_nif)
);
INSERT INTO document_customers (tenant_id, type, month, store_id, customer_name, customer_nif, count, fiscal_cents)
  SELECT tenant_id, type, month, COALESCE(store_id, ''), customer_name, customer_nif, COUNT(*),
    SUM(CAST(round(fiscal_amount * 100) AS INTEGER))
  FROM documents GROUP BY tenant_id, type, month, COALESCE(store_id, ''), customer_name, customer_nif;
CREATE TRIGGER documents_search_insert AFTER INSERT ON documents BEGIN
  INSERT INTO documents_search (rowid, number) VALUES (NEW.rowid, NEW.number);
  INSERT INTO document_customers (tenant_id, type, month, store_id, customer_name, customer_nif, count, fiscal_cents)
    VALUES (NEW.tenant_id, NEW.type, NEW.month, COALESCE(NEW.store_id, ''), NEW.customer_name, NEW.customer_nif, 1,
            CAST(round(NEW.fiscal_amount * 100) AS INTEGER))
    ON CONFLICT (tenant_id, type, month, store_id, customer_name, customer_nif)
    DO UPDATE SET count = count + 1, fiscal_cents = fiscal_cents + excluded.fiscal_cents;
END;
CREATE TRIGGER documents_search_delete AFTER DELETE ON documents BEGIN
  DELETE FROM documents_search WHERE rowid = OLD.rowid;
  UPDATE document_customers SET count = count - 1,
    fiscal_cents = fiscal_cents - CAST(round(OLD.fiscal_amount * 100) AS INTEGER)
    WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '') AND customer_name = OLD.customer_name
      AND customer_nif = OLD.customer_nif;
  DELETE FROM document_customers WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '') AND customer_name = OLD.customer_name
      AND customer_nif = OLD.customer_nif AND count = 0;
END;
CREATE TRIGGER documents_search_update AFTER UPDATE OF number ON documents BEGIN
  UPDATE documents_search SET number = NEW.number WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER documents_customers_update
  AFTER UPDATE OF tenant_id, type, month, store_id, customer_name, customer_nif, fiscal_amount ON documents BEGIN
  UPDATE document_customers SET count = count - 1,
    fiscal_cents = fiscal_cents - CAST(round(OLD.fiscal_amount * 100) AS INTEGER)
    WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '') AND customer_name = OLD.customer_name
      AND customer_nif = OLD.customer_nif;
  INSERT INTO document_customers (tenant_id, type, month, store_id, customer_name, customer_nif, count, fiscal_cents)
    VALUES (NEW.tenant_id, NEW.type, NEW.month, COALESCE(NEW.store_id, ''), NEW.customer_name, NEW.customer_nif, 1,
            CAST(round(NEW.fiscal_amount * 100) AS INTEGER))
    ON CONFLICT (tenant_id, type, month, store_id, customer_name, customer_nif)
    DO UPDATE SET count = count + 1, fiscal_cents = fiscal_cents + excluded.fiscal_cents;
  DELETE FROM document_customers WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '') AND customer_name = OLD.customer_name
      AND customer_nif = OLD.customer_nif AND count = 0;
END;
)SQL";

// An expense a purchase booked belongs to the store the goods went into; the others are the company's.
static const char* kV20 = R"SQL(
ALTER TABLE expenses ADD COLUMN store_id TEXT;
UPDATE expenses SET store_id = (
  SELECT s.id FROM purchases p JOIN stores s
    ON s.tenant_id = p.tenant_id AND COALESCE(s.warehouse_id, s.id) = json_extract(p.data, '$.warehouseId')
  WHERE p.tenant_id = expenses.tenant_id AND p.number = expenses.purchase_number)
WHERE purchase_number IS NOT NULL;
CREATE INDEX expenses_by_store ON expenses(tenant_id, store_id, date);
)SQL";

// Each product's place in name order, which keys the search index from now on, so that a search
// reads its page of matches from the index in the list's order (domain/name_order.h).
static const char* kV21 = R"SQL(
ALTER TABLE products ADD COLUMN name_pos INTEGER;
)SQL";

// Each document's lines per product and its payments, which the report of one category and that of
// one product read (domain/sales_figures.h), kept with every document written; then made from the
// documents already stored.
static const char* kV22 = R"SQL(
CREATE TABLE sales_lines (
  tenant_id TEXT NOT NULL, product_key TEXT NOT NULL, day TEXT NOT NULL, store_id TEXT NOT NULL,
  person TEXT NOT NULL, issued_at TEXT NOT NULL, seq INTEGER NOT NULL, number TEXT NOT NULL,
  position INTEGER NOT NULL, pos INTEGER NOT NULL, hour INTEGER NOT NULL, type TEXT NOT NULL, sign INTEGER NOT NULL,
  doc_total_cents INTEGER NOT NULL, payments INTEGER NOT NULL, method TEXT NOT NULL, paid_cents INTEGER NOT NULL,
  lines INTEGER NOT NULL, qty_milli INTEGER NOT NULL, base_cents INTEGER NOT NULL, total_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, product_key, day, store_id, person, issued_at, seq, number, position, pos, hour, type, sign,
    doc_total_cents, payments, method, paid_cents)
) WITHOUT ROWID;
CREATE TABLE sales_line_payments (
  tenant_id TEXT NOT NULL, number TEXT NOT NULL, position INTEGER NOT NULL, method TEXT NOT NULL,
  doc_total_cents INTEGER NOT NULL, entries INTEGER NOT NULL, paid_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, number, position, method, doc_total_cents)
) WITHOUT ROWID;
)SQL";

// Each category's part of the documents, filed under the category each product had when the
// document was written (domain/sales_figures.h), and the products whose documents are to be filed
// again since they changed category; then made from the documents already stored.
static const char* kV23 = R"SQL(
CREATE TABLE sales_by_category (
  tenant_id TEXT NOT NULL, category_id TEXT NOT NULL, grain TEXT NOT NULL, dim TEXT NOT NULL, period TEXT NOT NULL,
  store_id TEXT NOT NULL, pos INTEGER NOT NULL, key TEXT NOT NULL,
  docs INTEGER NOT NULL, count INTEGER NOT NULL, qty_milli INTEGER NOT NULL, base_cents INTEGER NOT NULL,
  total_cents INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, category_id, grain, dim, period, store_id, pos, key)
) WITHOUT ROWID;
CREATE TABLE sale_categories (
  tenant_id TEXT NOT NULL, number TEXT NOT NULL, product_key TEXT NOT NULL, category_id TEXT NOT NULL,
  products INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, number, product_key, category_id)
) WITHOUT ROWID;
CREATE INDEX sale_categories_by_product ON sale_categories(tenant_id, product_key, category_id);
CREATE TABLE category_moves (
  tenant_id TEXT NOT NULL, product_id TEXT NOT NULL, category_id TEXT NOT NULL,
  PRIMARY KEY (tenant_id, product_id, category_id)
) WITHOUT ROWID;
)SQL";

// A product's code folded (foldCode) in a column of its own, unique within the company by a plain
// index: the index of 16 compared codes by a collation of this program, which other programs
// reading the file (the sqlite3 shell) do not have.
static const char* kV24 = R"SQL(
DROP INDEX IF EXISTS products_code;
ALTER TABLE products ADD COLUMN code_key TEXT NOT NULL DEFAULT '';
)SQL";

static void foldProductCodes(Db& db) {
  std::vector<std::pair<int64_t, std::string>> keys;
  {
    Stmt q(db, "SELECT rowid, code FROM products WHERE code <> ''");
    while (q.step()) keys.emplace_back(q.integer(0), foldCode(q.text(1)));
  }
  for (const auto& [rowid, key] : keys) {
    Stmt up(db, "UPDATE products SET code_key = ? WHERE rowid = ?");
    up.bindAll(key, rowid).run();
  }
  db.exec("CREATE UNIQUE INDEX products_code_key ON products(tenant_id, code_key) WHERE code_key <> ''");
}

// The company's latest weekly copy that failed (cleared by its next good copy), shown on the
// backups tab and in the notices, and tried again the next night.
static const char* kV25 = R"SQL(
CREATE TABLE backup_failures (
  tenant_id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  code TEXT NOT NULL,
  message TEXT NOT NULL,
  failed_at TEXT NOT NULL,
  attempts INTEGER NOT NULL
);
)SQL";

// One scanned code, one product: barcodes get a folded key of their own (codes and barcodes are
// one name space, foldCode), and the codes' keys are folded again by the wider rule. Keys that the
// old rule held apart and this one makes one: the later product's code gets "-2" (or the next
// free number), as 16 did; a later product's barcode that another product's code or barcode
// already holds keeps its text but no key (the editor asks for another on its next save).
// And a negative quantity is in alert, with an alert level or without: the totals' triggers
// count it so, and the warehouses' alert counts are made again.
static const char* kV28 = R"SQL(
DROP INDEX IF EXISTS products_code_key;
DROP INDEX IF EXISTS products_barcode;
ALTER TABLE products ADD COLUMN barcode_key TEXT NOT NULL DEFAULT '';
DROP TRIGGER stock_levels_totals_insert;
DROP TRIGGER stock_levels_totals_update;
DROP TRIGGER stock_levels_totals_delete;
DROP TRIGGER products_stock_totals_update;
CREATE TRIGGER stock_levels_totals_insert AFTER INSERT ON stock_levels BEGIN
  INSERT INTO stock_warehouse_totals (tenant_id, warehouse_id, low_delta, value_milli_cents)
    SELECT NEW.tenant_id, NEW.warehouse_id,
      IFNULL(SUM((p.type = 'fisico') * ((NEW.qty_milli < 0 OR IFNULL(NEW.qty_milli <= p.stock_alert_milli, 0))
        - IFNULL(p.stock_alert_milli >= 0, 0))), 0),
      IFNULL(SUM((p.type = 'fisico') * NEW.qty_milli * IFNULL(p.cost_cents, 0)), 0)
    FROM products p WHERE p.tenant_id = NEW.tenant_id AND p.id = NEW.product_id
    ON CONFLICT (tenant_id, warehouse_id) DO UPDATE SET low_delta = low_delta + excluded.low_delta,
      value_milli_cents = value_milli_cents + excluded.value_milli_cents;
END;
CREATE TRIGGER stock_levels_totals_update AFTER UPDATE OF qty_milli ON stock_levels BEGIN
  UPDATE stock_warehouse_totals SET
    low_delta = low_delta + IFNULL((SELECT (p.type = 'fisico') * ((NEW.qty_milli < 0 OR IFNULL(NEW.qty_milli <= p.stock_alert_milli, 0))
      - (OLD.qty_milli < 0 OR IFNULL(OLD.qty_milli <= p.stock_alert_milli, 0))) FROM products p
      WHERE p.tenant_id = NEW.tenant_id AND p.id = NEW.product_id), 0),
    value_milli_cents = value_milli_cents + IFNULL((SELECT (p.type = 'fisico') * (NEW.qty_milli - OLD.qty_milli)
      * IFNULL(p.cost_cents, 0) FROM products p WHERE p.tenant_id = NEW.tenant_id AND p.id = NEW.product_id), 0)
  WHERE tenant_id = NEW.tenant_id AND warehouse_id = NEW.warehouse_id;
END;
CREATE TRIGGER stock_levels_totals_delete AFTER DELETE ON stock_levels BEGIN
  UPDATE stock_warehouse_totals SET
    low_delta = low_delta - IFNULL((SELECT (p.type = 'fisico') * ((OLD.qty_milli < 0 OR IFNULL(OLD.qty_milli <= p.stock_alert_milli, 0))
      - IFNULL(p.stock_alert_milli >= 0, 0)) FROM products p
      WHERE p.tenant_id = OLD.tenant_id AND p.id = OLD.product_id), 0),
    value_milli_cents = value_milli_cents - IFNULL((SELECT (p.type = 'fisico') * OLD.qty_milli
      * IFNULL(p.cost_cents, 0) FROM products p WHERE p.tenant_id = OLD.tenant_id AND p.id = OLD.product_id), 0)
  WHERE tenant_id = OLD.tenant_id AND warehouse_id = OLD.warehouse_id;
END;

-- The product's levels count again with its new type, alert and cost.
CREATE TRIGGER products_stock_totals_update AFTER UPDATE OF type, stock_alert_milli, cost_cents ON products BEGIN
  UPDATE stock_totals SET
    products = products + (NEW.type = 'fisico') - (OLD.type = 'fisico'),
    low_at_zero = low_at_zero + (NEW.type = 'fisico') * IFNULL(NEW.stock_alert_milli >= 0, 0)
      - (OLD.type = 'fisico') * IFNULL(OLD.stock_alert_milli >= 0, 0)
  WHERE tenant_id = NEW.tenant_id;
  UPDATE stock_warehouse_totals SET
    low_delta = low_delta + (SELECT IFNULL(SUM(
        (NEW.type = 'fisico') * ((l.qty_milli < 0 OR IFNULL(l.qty_milli <= NEW.stock_alert_milli, 0)) - IFNULL(NEW.stock_alert_milli >= 0, 0))
      - (OLD.type = 'fisico') * ((l.qty_milli < 0 OR IFNULL(l.qty_milli <= OLD.stock_alert_milli, 0)) - IFNULL(OLD.stock_alert_milli >= 0, 0))
      ), 0) FROM stock_levels l WHERE l.tenant_id = NEW.tenant_id AND l.product_id = NEW.id
        AND l.warehouse_id = stock_warehouse_totals.warehouse_id),
    value_milli_cents = value_milli_cents + (SELECT IFNULL(SUM(l.qty_milli * (
        (NEW.type = 'fisico') * IFNULL(NEW.cost_cents, 0) - (OLD.type = 'fisico') * IFNULL(OLD.cost_cents, 0)
      )), 0) FROM stock_levels l WHERE l.tenant_id = NEW.tenant_id AND l.product_id = NEW.id
        AND l.warehouse_id = stock_warehouse_totals.warehouse_id)
  WHERE tenant_id = NEW.tenant_id
    AND warehouse_id IN (SELECT warehouse_id FROM stock_levels WHERE tenant_id = NEW.tenant_id AND product_id = NEW.id);
END;
UPDATE stock_warehouse_totals SET low_delta = (SELECT IFNULL(SUM((p.type = 'fisico') *
    ((l.qty_milli < 0 OR IFNULL(l.qty_milli <= p.stock_alert_milli, 0)) - IFNULL(p.stock_alert_milli >= 0, 0))), 0)
  FROM stock_levels l JOIN products p ON p.tenant_id = l.tenant_id AND p.id = l.product_id
  WHERE l.tenant_id = stock_warehouse_totals.tenant_id AND l.warehouse_id = stock_warehouse_totals.warehouse_id);
)SQL";

static void refoldScanCodes(Db& db) {
  struct Row {
    int64_t rowid;
    std::string tenant, code, barcode;
  };
  std::vector<Row> rows;
  std::set<std::pair<std::string, std::string>> codeKeys;
  {
    Stmt all(db,
             "SELECT rowid, tenant_id, code, barcode FROM products WHERE code <> '' OR barcode <> '' "
             "ORDER BY tenant_id, created_at, rowid");
    while (all.step()) {
      rows.push_back({all.integer(0), all.text(1), all.text(2), all.text(3)});
      if (!rows.back().code.empty()) codeKeys.insert({rows.back().tenant, foldCode(rows.back().code)});
    }
  }
  std::map<std::pair<std::string, std::string>, int64_t> taken;
  auto freeFor = [&](const std::pair<std::string, std::string>& key, int64_t rowid) {
    auto it = taken.find(key);
    return it == taken.end() || it->second == rowid;
  };
  for (auto& r : rows) {
    std::string codeKey = foldCode(r.code);
    if (!codeKey.empty() && !freeFor({r.tenant, codeKey}, r.rowid)) {
      for (int n = 2;; ++n) {
        const std::string next = r.code + "-" + std::to_string(n);
        const std::pair<std::string, std::string> key{r.tenant, foldCode(next)};
        if (!codeKeys.count(key) && freeFor(key, r.rowid)) {
          r.code = next;
          codeKey = key.second;
          break;
        }
      }
    }
    if (!codeKey.empty()) taken[{r.tenant, codeKey}] = r.rowid;
    std::string barcodeKey = foldCode(r.barcode);
    if (!barcodeKey.empty() && !freeFor({r.tenant, barcodeKey}, r.rowid)) barcodeKey.clear();
    if (!barcodeKey.empty()) taken[{r.tenant, barcodeKey}] = r.rowid;
    Stmt up(db, "UPDATE products SET code = ?, code_key = ?, barcode_key = ? WHERE rowid = ?");
    up.bindAll(r.code, codeKey, barcodeKey, r.rowid).run();
  }
  db.exec(
      "CREATE UNIQUE INDEX products_code_key ON products(tenant_id, code_key) WHERE code_key <> '';"
      "CREATE UNIQUE INDEX products_barcode_key ON products(tenant_id, barcode_key) WHERE barcode_key <> '';");
}

// What changed since a cursor, for the offline copies: one row per product, customer and stock
// level of a company, moved to a new, larger number at each write of it (a removal too). The
// triggers see every writer; a product's placement in name order is no change of it.
static const char* kV29 = R"SQL(
CREATE TABLE record_changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  warehouse_id TEXT NOT NULL DEFAULT '',
  ref TEXT NOT NULL
);
CREATE UNIQUE INDEX record_changes_ref ON record_changes(tenant_id, kind, warehouse_id, ref);
CREATE INDEX record_changes_seq ON record_changes(tenant_id, seq);
CREATE TRIGGER products_change_in AFTER INSERT ON products BEGIN
  DELETE FROM record_changes WHERE tenant_id = NEW.tenant_id AND kind = 'product' AND warehouse_id = '' AND ref = NEW.id;
  INSERT INTO record_changes (tenant_id, kind, ref) VALUES (NEW.tenant_id, 'product', NEW.id);
END;
CREATE TRIGGER products_change_up AFTER UPDATE OF id, name, type, code, barcode, unit, description, price_cents, iva,
  scheme, cost_cents, stock_alert_milli, category_id, digital_type, image_version, file, mock, updated_at ON products BEGIN
  DELETE FROM record_changes WHERE tenant_id = NEW.tenant_id AND kind = 'product' AND warehouse_id = '' AND ref IN (OLD.id, NEW.id);
  INSERT INTO record_changes (tenant_id, kind, ref) SELECT OLD.tenant_id, 'product', OLD.id WHERE OLD.id <> NEW.id;
  INSERT INTO record_changes (tenant_id, kind, ref) VALUES (NEW.tenant_id, 'product', NEW.id);
END;
CREATE TRIGGER products_change_out AFTER DELETE ON products BEGIN
  DELETE FROM record_changes WHERE tenant_id = OLD.tenant_id AND kind = 'product' AND warehouse_id = '' AND ref = OLD.id;
  INSERT INTO record_changes (tenant_id, kind, ref) VALUES (OLD.tenant_id, 'product', OLD.id);
END;
CREATE TRIGGER customers_change_in AFTER INSERT ON customers BEGIN
  DELETE FROM record_changes WHERE tenant_id = NEW.tenant_id AND kind = 'customer' AND warehouse_id = '' AND ref = NEW.id;
  INSERT INTO record_changes (tenant_id, kind, ref) VALUES (NEW.tenant_id, 'customer', NEW.id);
END;
CREATE TRIGGER customers_change_up AFTER UPDATE ON customers BEGIN
  DELETE FROM record_changes WHERE tenant_id = NEW.tenant_id AND kind = 'customer' AND warehouse_id = '' AND ref IN (OLD.id, NEW.id);
  INSERT INTO record_changes (tenant_id, kind, ref) SELECT OLD.tenant_id, 'customer', OLD.id WHERE OLD.id <> NEW.id;
  INSERT INTO record_changes (tenant_id, kind, ref) VALUES (NEW.tenant_id, 'customer', NEW.id);
END;
CREATE TRIGGER customers_change_out AFTER DELETE ON customers BEGIN
  DELETE FROM record_changes WHERE tenant_id = OLD.tenant_id AND kind = 'customer' AND warehouse_id = '' AND ref = OLD.id;
  INSERT INTO record_changes (tenant_id, kind, ref) VALUES (OLD.tenant_id, 'customer', OLD.id);
END;
CREATE TRIGGER stock_levels_change_in AFTER INSERT ON stock_levels BEGIN
  DELETE FROM record_changes WHERE tenant_id = NEW.tenant_id AND kind = 'stock' AND warehouse_id = NEW.warehouse_id AND ref = NEW.product_id;
  INSERT INTO record_changes (tenant_id, kind, warehouse_id, ref) VALUES (NEW.tenant_id, 'stock', NEW.warehouse_id, NEW.product_id);
END;
CREATE TRIGGER stock_levels_change_up AFTER UPDATE ON stock_levels BEGIN
  DELETE FROM record_changes WHERE tenant_id = NEW.tenant_id AND kind = 'stock' AND warehouse_id = NEW.warehouse_id AND ref = NEW.product_id;
  INSERT INTO record_changes (tenant_id, kind, warehouse_id, ref) VALUES (NEW.tenant_id, 'stock', NEW.warehouse_id, NEW.product_id);
END;
CREATE TRIGGER stock_levels_change_out AFTER DELETE ON stock_levels BEGIN
  DELETE FROM record_changes WHERE tenant_id = OLD.tenant_id AND kind = 'stock' AND warehouse_id = OLD.warehouse_id AND ref = OLD.product_id;
  INSERT INTO record_changes (tenant_id, kind, warehouse_id, ref) VALUES (OLD.tenant_id, 'stock', OLD.warehouse_id, OLD.product_id);
END;
)SQL";

// The tables of 17, which its step fills; a later table of the figures is filled by its own.
static const std::vector<std::string> kV17Figures{
    "sales_by_day",          "sales_by_hour",          "sales_by_person",     "sales_by_rate",
    "sales_by_payment",      "sales_by_product",       "sales_by_customer",   "receivables",
    "receivable_totals",     "sales_by_product_month", "sales_by_hour_month", "sales_by_person_month",
    "sales_by_payment_month"};

// The customers' count per company, kept by the database with every write, so a page of the
// list read after the customer the page before ended with counts nothing.
static const char* kV30 = R"SQL(
CREATE TABLE customer_totals (
  tenant_id TEXT PRIMARY KEY,
  count INTEGER NOT NULL
);
INSERT INTO customer_totals (tenant_id, count) SELECT tenant_id, COUNT(*) FROM customers GROUP BY tenant_id;
CREATE TRIGGER customers_totals_insert AFTER INSERT ON customers BEGIN
  INSERT INTO customer_totals (tenant_id, count) VALUES (NEW.tenant_id, 1)
    ON CONFLICT (tenant_id) DO UPDATE SET count = count + 1;
END;
CREATE TRIGGER customers_totals_delete AFTER DELETE ON customers BEGIN
  UPDATE customer_totals SET count = count - 1 WHERE tenant_id = OLD.tenant_id;
END;
CREATE TRIGGER customers_totals_update AFTER UPDATE OF tenant_id ON customers BEGIN
  UPDATE customer_totals SET count = count - 1 WHERE tenant_id = OLD.tenant_id;
  INSERT INTO customer_totals (tenant_id, count) VALUES (NEW.tenant_id, 1)
    ON CONFLICT (tenant_id) DO UPDATE SET count = count + 1;
END;
)SQL";

// Less written with each sale. The numbers' trigram index reads the numbers from the documents
// themselves and keeps no lengths (the search only asks which rows match), so a document's number
// is stored once; the payments of a document paid one way are on its lines already.
static const char* kV31 = R"SQL(
DROP TRIGGER documents_search_insert;
DROP TRIGGER documents_search_delete;
DROP TRIGGER documents_search_update;
DROP TABLE documents_search;
CREATE VIRTUAL TABLE documents_search USING fts5(number, content = 'documents', content_rowid = 'rowid',
  columnsize = 0, tokenize = 'trigram');
INSERT INTO documents_search (documents_search) VALUES ('rebuild');
CREATE TRIGGER documents_search_insert AFTER INSERT ON documents BEGIN
  INSERT INTO documents_search (rowid, number) VALUES (NEW.rowid, NEW.number);
  INSERT INTO document_customers (tenant_id, type, month, store_id, customer_name, customer_nif, count, fiscal_cents)
    VALUES (NEW.tenant_id, NEW.type, NEW.month, COALESCE(NEW.store_id, ''), NEW.customer_name, NEW.customer_nif, 1,
            CAST(round(NEW.fiscal_amount * 100) AS INTEGER))
    ON CONFLICT (tenant_id, type, month, store_id, customer_name, customer_nif)
    DO UPDATE SET count = count + 1, fiscal_cents = fiscal_cents + excluded.fiscal_cents;
END;
CREATE TRIGGER documents_search_delete AFTER DELETE ON documents BEGIN
  INSERT INTO documents_search (documents_search, rowid, number) VALUES ('delete', OLD.rowid, OLD.number);
  UPDATE document_customers SET count = count - 1,
    fiscal_cents = fiscal_cents - CAST(round(OLD.fiscal_amount * 100) AS INTEGER)
    WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '') AND customer_name = OLD.customer_name
      AND customer_nif = OLD.customer_nif;
  DELETE FROM document_customers WHERE tenant_id = OLD.tenant_id AND type = OLD.type AND month = OLD.month
      AND store_id = COALESCE(OLD.store_id, '') AND customer_name = OLD.customer_name
      AND customer_nif = OLD.customer_nif AND count = 0;
END;
CREATE TRIGGER documents_search_update AFTER UPDATE OF number ON documents BEGIN
  INSERT INTO documents_search (documents_search, rowid, number) VALUES ('delete', OLD.rowid, OLD.number);
  INSERT INTO documents_search (rowid, number) VALUES (NEW.rowid, NEW.number);
END;
DELETE FROM sales_line_payments WHERE (tenant_id, number) IN
  (SELECT tenant_id, number FROM sales_line_payments GROUP BY tenant_id, number HAVING COUNT(*) = 1);
)SQL";

// The figures by day and by month in one table, keyed by the day or month before the figure, so that
// the rows a sale moves lie on a few pages instead of one page in each of eleven tables; the day's
// totals by type and rate, which the accounts read over a year, apart from the day's other figures
// (grain 't', 'd' and 'm'). Each old table is a view of its part, which the reports read as before
// (domain/sales_figures.h). The step after makes them from the documents.
static const char* kV32 = R"SQL(
DROP TABLE sales_by_day;
DROP TABLE sales_by_hour;
DROP TABLE sales_by_person;
DROP TABLE sales_by_rate;
DROP TABLE sales_by_payment;
DROP TABLE sales_by_product;
DROP TABLE sales_by_hour_month;
DROP TABLE sales_by_person_month;
DROP TABLE sales_by_payment_month;
DROP TABLE sales_by_product_month;
DROP TABLE sales_by_customer;
CREATE TABLE sale_figures (
  tenant_id TEXT NOT NULL, grain TEXT NOT NULL, period TEXT NOT NULL, dim TEXT NOT NULL, store_id TEXT NOT NULL,
  pos INTEGER NOT NULL, key NOT NULL, product_id TEXT, description TEXT,
  n1 INTEGER NOT NULL DEFAULT 0, n2 INTEGER NOT NULL DEFAULT 0, n3 INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, grain, period, dim, store_id, pos, key)
) WITHOUT ROWID;
CREATE VIEW sales_by_day AS SELECT tenant_id, store_id, period AS day, pos, key AS type, n1 AS count, n2 AS total_cents, n3 AS taxes_cents
  FROM sale_figures WHERE grain = 't' AND dim = 'type';
CREATE VIEW sales_by_hour AS SELECT tenant_id, store_id, period AS day, pos, key AS hour, n1 AS count, n2 AS total_cents, n3 AS taxes_cents
  FROM sale_figures WHERE grain = 'd' AND dim = 'hour';
CREATE VIEW sales_by_person AS SELECT tenant_id, store_id, period AS day, pos, key AS person, n1 AS count, n2 AS total_cents, n3 AS taxes_cents
  FROM sale_figures WHERE grain = 'd' AND dim = 'person';
CREATE VIEW sales_by_rate AS SELECT tenant_id, store_id, period AS day, pos, key AS rate, n1 AS base_cents, n2 AS iva_cents
  FROM sale_figures WHERE grain = 't' AND dim = 'rate';
CREATE VIEW sales_by_payment AS SELECT tenant_id, store_id, period AS day, pos, key AS method, n1 AS count, n2 AS base_cents, n3 AS total_cents
  FROM sale_figures WHERE grain = 'd' AND dim = 'method';
CREATE VIEW sales_by_product AS SELECT tenant_id, store_id, period AS day, pos, key AS product_key, product_id, description, n1 AS qty_milli,
    n2 AS base_cents, n3 AS total_cents
  FROM sale_figures WHERE grain = 'd' AND dim = 'product';
CREATE VIEW sales_by_hour_month AS SELECT tenant_id, store_id, period AS month, pos, key AS hour, n1 AS count, n2 AS total_cents, n3 AS taxes_cents
  FROM sale_figures WHERE grain = 'm' AND dim = 'hour';
CREATE VIEW sales_by_person_month AS SELECT tenant_id, store_id, period AS month, pos, key AS person, n1 AS count, n2 AS total_cents,
    n3 AS taxes_cents
  FROM sale_figures WHERE grain = 'm' AND dim = 'person';
CREATE VIEW sales_by_payment_month AS SELECT tenant_id, store_id, period AS month, pos, key AS method, n1 AS count, n2 AS base_cents,
    n3 AS total_cents
  FROM sale_figures WHERE grain = 'm' AND dim = 'method';
CREATE VIEW sales_by_product_month AS SELECT tenant_id, store_id, period AS month, pos, key AS product_key, product_id, description,
    n1 AS qty_milli, n2 AS base_cents, n3 AS total_cents
  FROM sale_figures WHERE grain = 'm' AND dim = 'product';
CREATE VIEW sales_by_customer AS SELECT tenant_id, store_id, period AS month, key AS customer_name, n1 AS count, n2 AS total_cents
  FROM sale_figures WHERE grain = 'm' AND dim = 'customer';
)SQL";

// The documents of a product that changed category are found by its kept lines, in their order
// from where the last step stopped, not by an index of every document's filed categories.
static const char* kV33 = R"SQL(
DROP INDEX sale_categories_by_product;
ALTER TABLE category_moves ADD COLUMN cursor TEXT;
)SQL";

// The list filtered by month reads its Luanda days as a range of the indexes on issue time.
static const char* kV34 = R"SQL(
DROP INDEX documents_by_month;
DROP INDEX documents_by_type_month;
)SQL";

// No query took the index by customer key: a customer's documents are read newest first from the
// index on issue time.
static const char* kV35 = R"SQL(
DROP INDEX documents_customer;
)SQL";

// The tables of the figures a step fills, without those kept in sale_figures, which its own step
// makes from the documents: before it they are tables no code writes.
static std::vector<std::string> figuresApart(const std::vector<std::string>& tables) {
  std::vector<std::string> out;
  for (const auto& t : tables)
    if (std::find(saleFigureViews().begin(), saleFigureViews().end(), t) == saleFigureViews().end()) out.push_back(t);
  return out;
}

const std::vector<Migration>& schemaMigrations() {
  static const std::vector<Migration> all{
      {1, kV1},
      {2, kV2},
      {3, kV3, decodeStoredBase64},
      {4, kV4},
      {5, kV5},
      {6, kV6},
      {7, kV7},
      {8, kV8},
      {9, kV9},
      {10, kV10},
      {11, kV11},
      {12, kV12},
      {13, kV13},
      {14, kV14},
      {15, kV15},
      {16, kV16, refoldCodesAndReindexProducts},
      {17, kV17, [](Db& db) { rebuildSaleFigures(db, figuresApart(kV17Figures)); }},
      {18, kV18, [](Db& db) { activityFromRecords(db, ""); }},
      {19, kV19},
      {20, kV20},
      {21, kV21,
       [](Db& db) {
         spreadProductPlaces(db);
         // With the filters a search's matches meet, read from it alone.
         db.exec(
             "CREATE INDEX products_name_pos ON products(name_pos, type, "
             "category_id)");
       }},
      {22, kV22,
       [](Db& db) {
         rebuildSaleFigures(db, {"sales_lines", "sales_line_payments"});
       }},
      {23, kV23,
       [](Db& db) {
         rebuildSaleFigures(db, {"sales_by_category", "sale_categories"});
       }},
      {24, kV24, foldProductCodes},
      {25, kV25},
      // The figures by the rule of what a sale counts as now: the
      // VAT after the document discount, an invoice in its month
      // and not its receipt, payments shared by the largest remainder.
      {27, "", [](Db& db) { rebuildSaleFigures(db, figuresApart(saleFigureTables())); }},
      {28, kV28, refoldScanCodes},
      {29, kV29},
      {30, kV30},
      {31, kV31},
      {32, kV32, [](Db& db) { rebuildSaleFigures(db, saleFigureViews()); }},
      {33, kV33},
      {34, kV34},
      {35, kV35}};
  return all;
}

}  // namespace zcloud
