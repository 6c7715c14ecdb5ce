#include "domain/schema.h"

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

const std::vector<Migration>& schemaMigrations() {
  static const std::vector<Migration> all{{1, kV1}, {2, kV2}};
  return all;
}

}  // namespace zcloud
