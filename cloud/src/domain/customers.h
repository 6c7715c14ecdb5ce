// The customers of a company: checked identity (tax id normalised and valid, the Angolan phone),
// lists searched by name, tax id, e-mail and phone, and the statement (what is owed, its ageing
// and the open and latest documents).
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/reach.h"
#include "domain/records.h"

namespace zcloud {

inline constexpr const char* kInvalidNifMessage =
    "NIF inválido: 10 dígitos (empresa), BI (9 dígitos, 2 letras, 3 dígitos) ou 999999999 (consumidor final).";

inline constexpr const char* kFinalConsumerNif = "999999999";

// The tax-id rules of the page: letters and digits kept, upper case, at most 14; valid as 10
// digits, 9 digits + 2 letters + 3 digits, or 999999999 (the final consumer).
std::string normalizeNif(const std::string& raw);
bool isValidNif(const std::string& nif);
// "+244 9XX XXX XXX" from what was typed (with or without 244 / 00244), "" for none; nullopt when
// it is not 9 digits starting with 9.
std::optional<std::string> formatAngolanPhone(const std::string& raw);

// A document of the customer as the statement shows it.
struct OpenDocument {
  std::string invoiceNumber;
  std::optional<std::string> agtDocumentNo;
  std::string issuedAt;
  int64_t days = 0;
  int64_t totalCents = 0;
  int64_t creditedCents = 0;
  int64_t dueCents = 0;
};
struct CustomerDocument {
  std::string invoiceNumber;
  std::string invoiceType;
  std::string issuedAt;
  int64_t totalCents = 0;
  std::string status;
};
struct CustomerDocuments {
  std::vector<OpenDocument> open;        // not fully paid, oldest first
  std::vector<CustomerDocument> latest;  // newest first
};

struct CustomerRef {
  std::string id;
  std::string name;
  std::string nif;
};

// The documents issued to a customer (matched by tax id) in the stores the reach holds, read by the
// statement. Defined in customer_documents.cpp, next to the documents it reads.
CustomerDocuments customerDocuments(Db& db, const Reach& reach, const CustomerRef& customer, int64_t nowMs);

class Customers {
 public:
  Customers(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  /** `after`: the id of the last customer of the page before (keyset), or empty. */
  nlohmann::json list(const Reach& reach, const std::string& q, const PageRequest& page, const std::string& after = "");
  Result<nlohmann::json> get(const Reach& reach, const std::string& id);
  Result<Created> create(const Reach& reach, const nlohmann::json& body);
  Result<nlohmann::json> update(const Reach& reach, const std::string& id, const nlohmann::json& body,
                                const std::optional<std::string>& baseUpdatedAt);
  void remove(const Reach& reach, const std::string& id);
  // What the customer owes in the stores the reach holds, and the documents issued there.
  Result<nlohmann::json> statement(const Reach& reach, const std::string& id);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
