// Cash sessions (tills): one open session at most per station, or per store for computers that
// are no station; its movements, the counter sales linked to it, the closing with the declared
// counts and the recount. Client ids are kept: a create with a known id answers the stored record.
// Every write runs inside the caller's transaction (the request's), so a check and its write are
// one step for concurrent requests.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/cash_rules.h"
#include "domain/paging.h"
#include "domain/reach.h"

namespace zcloud {

// Whose till: a station's, or the store's own when postoId is empty.
struct Till {
  std::string storeId;
  std::string postoId;
  std::string key() const { return postoId.empty() ? "store:" + storeId : "posto:" + postoId; }
};

struct CashOpen {
  std::string id;
  Till till;
  int64_t openingFloat = 0;
  std::string openedAtClient;  // empty: not sent
  std::string uid, name;
};

struct CashMovementIn {
  std::string id;
  std::string type;  // "entrada" or "sangria"
  int64_t amount = 0;
  std::string reason;
  std::string by;
};

struct CashClose {
  MethodCents declared;
  std::string notes;
  std::string closedAtClient;
  std::string by;
};

struct CashOpened {
  nlohmann::json session;
  bool replayed = false;
};

// A counter sale as the till sees it.
struct TillSale {
  std::string storeId;
  std::string postoId;
  std::string sessionId;
  std::string number;
  int64_t total = 0;
  std::vector<PaymentCents> payments;
  std::string soldAt;
  // Made without network (it carries its time of sale): the money went into the drawer of its
  // session even when that session was closed before the sale arrived.
  bool offline = false;
};

// A credit note of a counter sale's invoice-receipt as the till sees it: the money handed back.
struct TillRefund {
  std::string storeId;
  std::string postoId;        // the refunding computer's station, empty when it is no station
  std::string saleSessionId;  // the sale's own session, empty when it had none
  std::string number;         // the credit note's
  int64_t cents = 0;
  int64_t cashCents = 0;  // what of it is handed back in cash (the rest went back by card or transfer)
  std::string by;
};

class CashSessions {
 public:
  CashSessions(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  // The CashSession record, with its movements and sales, of a store the reach holds (absent
  // otherwise, and for whoever holds none of `cash`, `sell`, `reports` or `activity`).
  std::optional<nlohmann::json> get(const Reach& reach, const std::string& id);
  // The open session of a till of a store the reach holds.
  std::optional<nlohmann::json> current(const Reach& reach, const Till& till);

  Result<CashOpened> open(const Reach& reach, const CashOpen& req);
  Result<nlohmann::json> addMovement(const Reach& reach, const std::string& sessionId, const CashMovementIn& m);
  // A closed session answers as it is.
  Result<nlohmann::json> close(const Reach& reach, const std::string& sessionId, const CashClose& c);
  Result<nlohmann::json> recount(const Reach& reach, const std::string& sessionId, const MethodCents& declared,
                                 const std::string& by);
  // The sessions of the stores the reach holds, newest first.
  nlohmann::json list(const Reach& reach, const PageRequest& page);

  // Links an issued counter sale to its session, which must be the sale's till and be open, or,
  // for a sale made offline, may be closed already: then its expected amounts and differences are
  // worked out again with the sale, against the counts declared at the closing.
  std::optional<ApiError> recordSale(const std::string& tenantId, const TillSale& sale);

  // Takes a refund out of the sale's own session when it is still open, else out of the session
  // the refunding computer has open (its station's, or the store's own). Only the cash part
  // leaves the drawer; the rest is counted apart. Returns the session's id, or nullopt when none
  // is open. A credit note counts once.
  std::optional<std::string> recordRefund(const std::string& tenantId, const TillRefund& refund);
  // The cash already handed back for these credit notes.
  int64_t cashRefunded(const std::string& tenantId, const std::vector<std::string>& creditNotes);

  // A session still open on a day (in Luanda) that ended is closed automatically, at the midnight
  // that ended it: nothing counted, the whole expected amount as the difference, for a recount.
  // True when it closed it now. Runs in the caller's transaction, or in one of its own.
  bool closeIfDayEnded(const std::string& tenantId, const std::string& sessionId);

  // Closes the sessions nobody closed on the day (in Luanda) they were opened, at the midnight
  // that ended it: nothing counted, the whole expected amount as the difference, for a recount
  // later. Each in a short transaction of its own; call it outside any. Returns how many.
  size_t closeForgotten();

 private:
  std::optional<nlohmann::json> load(const std::string& tenantId, const std::string& id);
  nlohmann::json figures(const std::string& tenantId, const std::string& sessionId, TillFigures& till);
  // The session's float and figures as they are now, for what the drawer should hold.
  TillFigures tillFigures(const std::string& tenantId, const std::string& sessionId);
  // A closed session's expected amounts and differences from its sales as they are now.
  void recountClosed(const std::string& tenantId, const std::string& sessionId);
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
