// The assistant of this service: it answers the requests that intents.h recognises from the
// company's own records, with the tools the page knows by name, and proposes operations as
// actions that run only when confirmed (operations.h). Without a language model it says plainly
// what it cannot do. A visitor (nobody signed in, or no company yet) gets general help only.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db.h"
#include "domain/customers.h"
#include "domain/products.h"
#include "domain/reach.h"
#include "domain/sales_documents.h"
#include "domain/stock.h"
#include "ruxi/conversations.h"

namespace zcloud::ruxi {

// Who asks or confirms: the signed-in member of a company, in a store, with the reach the router
// built for the request. Every record and figure it reads or writes goes through that reach.
struct Asker {
  Reach reach;
  std::string uid;
  std::string storeId;
  std::string name;
  const std::string& tenantId() const { return reach.tenantId(); }
};

// One event of the answer stream (RuxiStreamEvent); false once nobody listens any more.
using Emit = std::function<bool(const nlohmann::json& event)>;

// What a turn leaves in the conversation: the assistant's messages in order and what the next
// message is expected to carry.
struct TurnOutcome {
  std::vector<StoredMessage> messages;
  std::string awaiting;
};

// What the assistant reads and writes through: the modules that own the records it shows or
// changes, and the database its figures are summed from (figures.h), always with the asker's reach.
struct Tools {
  Db& db;
  Clock& clock;
  Customers& customers;
  Products& products;
  Stock& stock;
  SalesDocuments& sales;
};

class Assistant {
 public:
  explicit Assistant(Tools tools) : tools_(tools) {}
  // Answers one message. `who` is null for a visitor; `conversationId` is where proposals are
  // filed ("" for none) and `awaiting` what the conversation waits for.
  TurnOutcome answer(const Asker* who, const std::string& conversationId, const std::string& awaiting,
                     const std::string& text, const Emit& emit) const;

 private:
  Tools tools_;
};

// Text from a record or from the user, made safe to paste into the answer's markdown: it shows
// as written (a backslash before each markup character), on one line.
std::string plainText(std::string_view text);

// The record of an event, as sent on the stream: "data: <json>\n\n".
std::string eventRecord(const nlohmann::json& event);

}  // namespace zcloud::ruxi
