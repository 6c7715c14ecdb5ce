/*
 * Answers one chat turn by matching the text to a fixed set of intents, with no language model
 * behind it. General questions get set texts; questions about the company check the asker's
 * permission, read the records and phrase the figures; requests for a customer, a pro-forma or a
 * price change end in a stored proposal with a card to confirm, and the operation itself is not
 * carried out here. Everything said passes through one Speaker per turn, which streams events and
 * gathers the messages the conversation keeps. A turn that lacks details can set what it awaits,
 * which steers how the next text is read.
 */
#include "ruxi/assistant.h"

#include <cmath>

#include "core/text.h"
#include "domain/customers.h"
#include "domain/document_rules.h"
#include "domain/money.h"
#include "ruxi/figures.h"
#include "ruxi/intents.h"
#include "ruxi/operations.h"

namespace zcloud::ruxi {

using nlohmann::json;

// One server-sent event: a data line closed by a blank line. The JSON is dumped without
// indentation and escapes line breaks inside strings, so it stays on a single line; invalid UTF-8
// is replaced, where the default handler would throw in the middle of a stream.
std::string eventRecord(const json& event) {
  return "data: " + event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

// Makes a stored name or a piece of the asker's own text show literally inside a Markdown answer.
// Marks get a backslash, so A_B becomes A\_B, and line breaks and tabs become spaces, so that a
// name cannot start a new line in a list. Use it for text that goes to say(), not for payloads or
// cards, which carry the raw values.
std::string plainText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') {
      out += ' ';
      continue;
    }
    if (std::string_view("\\*`[]()_#<>!").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

namespace {

// Permissions handed to allowed() before sales figures are read; the totals by period and the
// best-selling products share this list.
const std::vector<std::string> kFigureReaders{"reports"};
const std::vector<std::string> kStockReaders{"stock", "reports"};
// Shared by the list of debtors and the balance of a single customer, which show the same kind of
// figure.
const std::vector<std::string> kDebtReaders{"credit", "reports", "accounting"};
const std::vector<std::string> kCustomerReaders{"sell", "catalog", "credit", "reports", "accounting"};
const std::vector<std::string> kCatalogReaders{"sell", "catalog", "stock", "purchases", "reports"};

// Shown by both help() and unknown() to members. The examples are meant to be typed as they stand,
// so keep them in step with what the intents recognise.
const char* const kCapabilities =
    "- **Vendas**: «Quanto vendi hoje?», «Como está o meu mês?»\n"
    "- **Produtos**: «Quais os produtos mais vendidos?», «O que está com stock baixo?»\n"
    "- **Clientes**: «Quem me deve mais?», «Qual é o saldo do cliente Maria Silva?»\n"
    "- **Preparar para confirmar**: «Cria o cliente Maria Silva, NIF 004567890LA041», "
    "«Pró-forma para Maria Silva com 2 Arroz 5kg», «Muda o preço do Arroz 5kg para 4 500 Kz»";

const char* const kVisitorHelp =
    "Sem conta, posso responder a perguntas gerais sobre o Zuvarento, o IVA e a facturação electrónica em Angola. "
    "Entre com a sua conta para eu consultar os dados da sua empresa e preparar documentos e clientes.";

// Amounts in the figures are whole cents, so 450000 is formatted as 4500 Kz.
std::string kz(int64_t cents) { return formatKz(static_cast<double>(cents) / 100.0); }

// Only exactly 1 takes the singular; 0 takes the plural, as in "0 documentos".
std::string plural(int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes the events of one turn and keeps what the conversation stores of it.
class Speaker {
 public:
  // Keeps a reference to the callback, not a copy, so the callback must outlive the Speaker.
  explicit Speaker(const Emit& emit) : emit_(emit) {}

  // Tool names are shown while the turn runs but are not part of the messages that done() returns.
  void tool(const std::string& name) { send({{"type", "tool"}, {"name", name}}); }
  // The text goes out a line at a time, as it would stream from a model.
  void say(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find('\n', i);
      // The line break stays with the piece before it, so the pieces joined together give back the
      // exact text: "a\nb" goes out as "a\n" and then "b". A last line without a break runs to the
      // end of the text.
      j = j == std::string::npos ? text.size() : j + 1;
      const std::string piece = text.substr(i, j - i);
      current_ += piece;
      send({{"type", "delta"}, {"text", piece}});
      i = j;
    }
  }
  void propose(const json& action, const std::string& id) {
    // The text said so far becomes its own message first, so that the stored order, introduction
    // and then card, matches what was streamed. The card's message has no text, just the id of the
    // action.
    flush();
    outcome_.messages.push_back({"assistant", "", id});
    send({{"type", "action"}, {"action", action}});
  }
  // Goes out as an event only; the message is not added to what the conversation stores.
  void fail(const std::string& message, const std::string& code) {
    send({{"type", "error"}, {"message", message}, {"code", code}});
  }
  void await(const std::string& what) { outcome_.awaiting = what; }
  // Call it once, at the end of the turn: it stores the text still pending and moves the outcome
  // out, which leaves the Speaker with nothing dependable to return again.
  TurnOutcome done() {
    flush();
    return std::move(outcome_);
  }

 private:
  void send(const json& e) {
    // Once the callback returns false it is not called again, yet the turn runs on and its text is
    // still collected, so the stored conversation is complete even when the listener has gone.
    if (open_) open_ = emit_(e);
  }
  void flush() {
    // Several say() calls in a row add up to one stored message; only a card or the end of the
    // turn closes it. Empty text stores nothing.
    if (!current_.empty()) outcome_.messages.push_back({"assistant", current_, std::nullopt});
    current_.clear();
  }
  const Emit& emit_;
  bool open_ = true;
  std::string current_;
  TurnOutcome outcome_;
};

// ---- general answers -------------------------------------------------------------------------------

void vatRates(Speaker& s) {
  s.say(
      "Em Angola o IVA tem a taxa geral de **14 %**. A lei prevê também taxas reduzidas de **7 %** e **5 %** para "
      "certos bens e serviços, e operações isentas (**0 %**), que levam no documento o motivo de isenção (códigos "
      "M00 a M94; M00 é o regime simplificado).\n\n"
      "No Zuvarento escolhe a taxa de cada produto ou serviço, e o documento soma o IVA por taxa. Confirme com o "
      "seu contabilista a taxa que se aplica a cada artigo.");
}

void eInvoicing(Speaker& s) {
  s.say(
      "A AGT está a tornar a facturação electrónica obrigatória por fases, por grupos de contribuintes. Não consigo "
      "consultar aqui o calendário em vigor: confirme a data que se aplica à sua empresa no Portal do Contribuinte "
      "ou junto da AGT.\n\n"
      "No Zuvarento, as Facturas-Recibo (FR) e as Facturas (FT) seguem para a AGT quando a chave privada da empresa "
      "está configurada em [Empresa](/app/empresa); as pró-formas não têm valor fiscal e não precisam dela.");
}

void help(Speaker& s, bool member) {
  if (!member) {
    s.say(std::string("Olá! Sou o Ruxi. ") + kVisitorHelp);
    return;
  }
  s.say(std::string("Olá! Sou o Ruxi. Posso consultar os registos da sua empresa e preparar operações que só "
                    "acontecem depois de as confirmar no cartão. Por exemplo:\n") +
        kCapabilities);
}

void unknown(Speaker& s, bool member) {
  if (!member) {
    s.say(
        "Não percebi a pergunta. Sem conta, sei responder sobre as taxas de IVA e a facturação electrónica em "
        "Angola. Entre com a sua conta para eu consultar os dados da empresa.");
    return;
  }
  s.say(std::string("Não percebi o pedido. Aqui funciono sem um modelo de linguagem, por isso só entendo pedidos "
                    "como estes:\n") +
        kCapabilities);
}

// A request to carry out an operation it does not prepare: it says so, where that is done, and
// what it can prepare for a card instead. Nothing is read or proposed.
void otherOperation(Speaker& s, const Intent& in) {
  // Documents get their own answer, because there are pages to send the asker to and a pro-forma
  // to offer in their place.
  if (in.aboutDocument) {
    s.say(
        "Não consigo emitir, converter nem anular Facturas-Recibo, Facturas ou notas de crédito por aqui: faça-o em "
        "[Novo documento](/app/documentos/novo), no [Balcão](/app/balcao) ou na página do documento em "
        "[Documentos](/app/documentos).\n\n"
        "Posso preparar uma pró-forma para confirmar no cartão, por exemplo: «Pró-forma para Maria Silva com 2 Arroz "
        "5kg».");
    return;
  }
  s.say(std::string("Esse pedido não consigo preparar aqui. O que preparo para confirmar no cartão:\n") +
        "- «Cria o cliente Maria Silva, NIF 004567890LA041»\n"
        "- «Pró-forma para Maria Silva com 2 Arroz 5kg»\n"
        "- «Muda o preço do Arroz 5kg para 4 500 Kz»");
}

// Says the refusal itself, so a caller just returns on false. Callers ask before they announce a
// tool or read a record, which keeps both figures and names from someone without the permission.
bool allowed(Speaker& s, const Asker& who, const std::vector<std::string>& perms, const std::string& what) {
  if (who.reach.may(perms)) return true;
  s.say("Não tem permissão para " + what + ". Peça a quem gere a conta da empresa.");
  return false;
}

// ---- figures ------------------------------------------------------------------------------------------

void sales(const Tools& tools, Speaker& s, const Asker& who, const Period& p) {
  if (!allowed(s, who, kFigureReaders, "ver os números de vendas")) return;
  s.tool("resumo_painel");
  const SalesFigure f = salesIn(tools.db, who.reach, p);
  // Both must be zero: a period with credit notes and no new documents still has a result worth
  // showing.
  if (f.documents == 0 && f.creditedCents == 0) {
    s.say("Ainda não há vendas " +
          (p.label.rfind("hoje", 0) == 0 || p.label.rfind("ontem", 0) == 0 ? p.label : "em " + p.label) +
          ". As pró-formas não contam como vendas.");
    return;
  }
  std::string text = "Vendas de " + p.label + ": **" + kz(f.totalCents) + "** em " +
                     plural(f.documents, "documento", "documentos") + " (FR e FT).";
  if (f.creditedCents > 0) text += " Já descontadas as notas de crédito de " + kz(f.creditedCents) + ".";
  text += "\n\nOs valores incluem IVA; as pró-formas não contam.";
  s.say(text);
}

void bestProducts(const Tools& tools, Speaker& s, const Asker& who) {
  if (!allowed(s, who, kFigureReaders, "ver os números de vendas")) return;
  s.tool("resumo_painel");
  // Covers the current month in Luanda time, whatever period the question mentions; the intent's
  // own details are not passed in.
  const Period p = luandaMonth(tools.clock.nowMs());
  const auto top = topProducts(tools.db, who.reach, p, 5);
  if (top.empty()) {
    s.say("Ainda não há produtos vendidos em " + p.label + ".");
    return;
  }
  std::string text = "Os produtos mais vendidos em " + p.label + ", pelo valor com IVA:\n";
  for (size_t i = 0; i < top.size(); ++i)
    text += std::to_string(i + 1) + ". **" + plainText(top[i].name) + "**: " + formatQty(top[i].quantity) + " por " +
            kz(top[i].valueCents) + "\n";
  s.say(text);
}

void lowStock(const Tools& tools, Speaker& s, const Asker& who) {
  if (!allowed(s, who, kStockReaders, "ver o stock")) return;
  s.tool("procurar_produtos");
  const std::string warehouse = tools.stock.warehouseOfStore(who.reach, who.storeId);
  LevelQuery q;
  // Limits the answer to the warehouse of the store the asker is working in, at most ten products
  // at or below their alert.
  q.warehouseId = warehouse;
  q.low = true;
  q.page = {1, 10};
  auto found = tools.stock.levels(who.reach, q);
  const json levels = found ? *found : json::object();
  const json& items = levels["items"];
  if (!items.is_array() || items.empty()) {
    s.say("Nenhum produto está abaixo do alerta de stock nesta loja.");
    return;
  }
  // The total counts matches beyond this page; the number of items stands in when it is absent.
  // With a total of 14 and 10 items shown, the closing link to the full list is added.
  const int64_t total = levels.value("total", static_cast<int64_t>(items.size()));
  std::string text = "Com stock no alerta ou abaixo dele nesta loja (" + std::to_string(total) + "):\n";
  for (const auto& it : items) {
    const std::string unit = it.value("unit", "");
    text += "- **" + plainText(it.value("productName", "")) + "**: " + formatQty(it.value("qty", 0.0)) +
            (unit.empty() ? "" : " " + plainText(unit));
    // The alert level is mentioned only when it is a number.
    if (it["alert"].is_number()) text += " (alerta em " + formatQty(it["alert"].get<double>()) + ")";
    text += "\n";
  }
  if (total > static_cast<int64_t>(items.size())) text += "\nVeja a lista completa em [Stock](/app/stock).";
  s.say(text);
}

void debtors(const Tools& tools, Speaker& s, const Asker& who) {
  if (!allowed(s, who, kDebtReaders, "ver o que os clientes devem")) return;
  s.tool("procurar_clientes");
  const auto top = topDebtors(tools.db, who.reach, 5);
  if (top.empty()) {
    s.say("Nenhum cliente tem facturas (FT) por receber.");
    return;
  }
  std::string text = "Quem mais deve, pelas facturas (FT) ainda por receber:\n";
  for (size_t i = 0; i < top.size(); ++i)
    text += std::to_string(i + 1) + ". **" + plainText(top[i].name) + "** (NIF " + plainText(top[i].nif) +
            "): " + kz(top[i].dueCents) + " em " + plural(top[i].invoices, "factura", "facturas") + "\n";
  s.say(text);
}

// The customer a name stands for: the first match of the search.
std::optional<json> findCustomer(const Tools& tools, const Asker& who, const std::string& name) {
  const json found = tools.customers.list(who.reach, name, {1, 5});
  if (!found["items"].is_array() || found["items"].empty()) return std::nullopt;
  return found["items"][0];
}

// The product counterpart of findCustomer, seen through the asker's own product view. It takes the
// first match even if others fit, so callers put the name found, not the name typed, on the card
// for the asker to check.
std::optional<json> findProduct(const Tools& tools, const Asker& who, const std::string& name) {
  ProductQuery q;
  q.q = name;
  q.page = {1, 5};
  const json found = tools.products.list(who.reach, q, ProductView::of(who.reach));
  if (!found["items"].is_array() || found["items"].empty()) return std::nullopt;
  return found["items"][0];
}

void balance(const Tools& tools, Speaker& s, const Asker& who, const Intent& in) {
  if (!allowed(s, who, kDebtReaders, "ver o saldo dos clientes")) return;
  if (in.subject.empty()) {
    s.say("De que cliente? Escreva, por exemplo: «Qual é o saldo do cliente Maria Silva?»");
    return;
  }
  s.tool("procurar_clientes");
  auto c = findCustomer(tools, who, in.subject);
  if (!c) {
    s.say("Não encontrei nenhum cliente com «" + plainText(in.subject) +
          "». Veja os nomes em [Clientes](/app/clientes).");
    return;
  }
  auto st = tools.customers.statement(who.reach, c->value("id", ""));
  // A statement that cannot be read becomes an error event with its own message and code, rather
  // than an answer about the balance.
  if (!st) {
    s.fail(st.error().message, st.error().code);
    return;
  }
  const double owed = st->value("owed", 0.0);
  const std::string name = plainText(c->value("name", "")), nif = plainText(c->value("nif", ""));
  // Amounts are doubles here, so a remainder within the tolerance counts as settled instead of
  // being reported as a debt.
  if (owed <= kMoneyTolerance) {
    s.say("**" + name + "** (NIF " + nif + ") não tem facturas por receber.");
    return;
  }
  const size_t open = (*st)["open"].is_array() ? (*st)["open"].size() : 0;
  std::string text = "**" + name + "** (NIF " + nif + ") deve **" + formatKz(owed) + "** em " +
                     plural(static_cast<int64_t>(open), "factura", "facturas") + " por receber.";
  // The remaining credit is mentioned only when the statement gives a number for it.
  if ((*st)["available"].is_number())
    text += " Do limite de crédito sobram " + formatKz((*st)["available"].get<double>()) + ".";
  s.say(text);
}

// ---- proposals ----------------------------------------------------------------------------------------

void offer(const Tools& tools, Speaker& s, const Asker& who, const std::string& conversationId, const std::string& kind,
           const json& payload, const json& card, const std::string& intro) {
  // The last step of each proposal: stores the operation, then shows its card. The payload holds
  // what would be carried out and the card what the person reads, so a caller must build both from
  // the same values.
  StoredAction a;
  a.tenantId = who.tenantId();
  a.uid = who.uid;
  a.conversationId = conversationId;
  a.kind = kind;
  a.payload = payload;
  a.card = card;
  Conversations store(tools.db, tools.clock);
  // Stored before the card is sent, because the card carries the id that the store assigns here.
  a.id = tools.db.write([&] { return store.propose(a); });
  // Filled in on the local copy so that actionJson can describe the new proposal without reading
  // it back.
  a.status = "PENDING";
  a.expiresAtMs = tools.clock.nowMs() + kActionTtlMs;
  s.say(intro);
  s.propose(store.actionJson(a), a.id);
}

void createCustomer(const Tools& tools, Speaker& s, const Asker& who, const std::string& conversationId,
                    const Intent& in) {
  if (!allowed(s, who, actionPerms("criar_cliente"), "criar clientes")) return;
  const CustomerDraft& c = in.customer;
  // Checks run from what is missing to what is malformed, and each failure awaits the customer's
  // details again, so the next text can be read as a correction rather than as a new request.
  if (c.name.empty() || c.nif.empty()) {
    s.say(std::string(c.name.empty() ? "Para criar o cliente preciso do nome e do NIF."
                                     : "Para criar «" + plainText(c.name) + "» preciso também do NIF.") +
          " Escreva, por exemplo: «Maria Silva, NIF 004567890LA041, telefone 923 456 789».");
    s.await(kAwaitCustomer);
    return;
  }
  s.tool("validar");
  // The normalised form is used from here on, for the validity check, the search, the payload and
  // the card alike.
  const std::string nif = normalizeNif(c.nif);
  if (!isValidNif(nif)) {
    s.say(std::string(kInvalidNifMessage) + " Diga-me o NIF correcto de «" + plainText(c.name) + "».");
    s.await(kAwaitCustomer);
    return;
  }
  auto phone = formatAngolanPhone(c.phone);
  if (!phone) {
    s.say("O telefone tem de ter 9 dígitos a começar por 9. Diga-me de novo os dados de «" + plainText(c.name) + "».");
    s.await(kAwaitCustomer);
    return;
  }
  s.tool("procurar_clientes");
  const json same = tools.customers.list(who.reach, nif, {1, 1});
  for (const auto& known : same["items"])
    if (known.value("nif", "") == nif) {
      // Nothing is awaited after this answer: the request is settled, not incomplete.
      s.say("Já existe um cliente com o NIF " + plainText(nif) + ": **" + plainText(known.value("name", "")) +
            "**. Não criei outro. Veja-o em [Clientes](/app/clientes).");
      return;
    }
  s.tool("criar_cliente");
  json payload{{"name", c.name}, {"nif", nif}, {"phone", *phone}, {"email", c.email}};
  json lines = json::array({{{"label", "Nome"}, {"value", c.name}}, {{"label", "NIF"}, {"value", nif}}});
  // A phone can pass the check and still be empty, since it is optional; the card then leaves the
  // line out, as it does for the e-mail.
  if (!phone->empty()) lines.push_back({{"label", "Telefone"}, {"value", *phone}});
  if (!c.email.empty()) lines.push_back({{"label", "E-mail"}, {"value", c.email}});
  offer(tools, s, who, conversationId, "criar_cliente", payload,
        {{"title", "Criar cliente"}, {"danger", false}, {"lines", lines}},
        "Preparei o cliente. Confira os dados e confirme no cartão:");
}

void proForma(const Tools& tools, Speaker& s, const Asker& who, const std::string& conversationId, const Intent& in) {
  if (!allowed(s, who, actionPerms("emitir_documento"), "emitir documentos")) return;
  if (in.lines.empty()) {
    s.say(
        "Para preparar a pró-forma diga-me o cliente e os produtos, por exemplo: «Para Maria Silva com 2 Arroz 5kg e "
        "1 Óleo 1L». Sem cliente, fica para o consumidor final.");
    s.await(kAwaitProForma);
    return;
  }
  // Stands when no customer was named. A name that is given but not found stops the turn instead
  // of falling back to the final consumer.
  json customer{{"name", "Consumidor final"}, {"nif", kFinalConsumerNif}};
  if (!in.subject.empty()) {
    s.tool("procurar_clientes");
    auto c = findCustomer(tools, who, in.subject);
    if (!c) {
      s.say("Não encontrei o cliente «" + plainText(in.subject) +
            "». Escreva o nome como está em Clientes, ou diga «consumidor final».");
      s.await(kAwaitProForma);
      return;
    }
    customer = {{"name", c->value("name", "")},
                {"nif", c->value("nif", "")},
                {"address", c->value("address", "")},
                {"phone", c->value("phone", "")}};
  }
  s.tool("procurar_produtos");
  json items = json::array();
  std::vector<DocLine> lines;
  for (const auto& l : in.lines) {
    // One unknown product gives up the whole pro-forma, so a card is not offered with lines
    // missing.
    auto p = findProduct(tools, who, l.product);
    if (!p) {
      s.say("Não encontrei o produto «" + plainText(l.product) + "». Escreva o nome como está em Produtos e serviços.");
      s.await(kAwaitProForma);
      return;
    }
    DocLine line;
    line.description = p->value("name", "");
    line.quantity = round3(l.quantity);
    // The price and the VAT rate come from the product's record, not from the message; a product
    // without a rate counts as 14.
    line.unitPrice = round2(p->value("price", 0.0));
    line.iva = static_cast<int>(p->value("iva", 14.0));
    line.productId = p->value("id", "");
    // Tested after rounding to three decimals, so a quantity of 0.0004 has become 0 and is refused
    // here.
    if (line.quantity <= 0) {
      s.say("A quantidade de «" + plainText(line.description) + "» tem de ser maior do que zero.");
      return;
    }
    lines.push_back(line);
    items.push_back({{"description", line.description},
                     {"quantity", line.quantity},
                     {"unitPrice", line.unitPrice},
                     {"iva", line.iva},
                     {"productId", *line.productId}});
  }
  // One line at 0 % is enough to need an exemption reason, and the payload then carries M00 for
  // the document.
  const bool exempt = std::any_of(lines.begin(), lines.end(), [](const DocLine& l) { return l.iva == 0; });
  json payload{
      {"invoiceType", "PROFORMA"}, {"customer", customer}, {"items", items}, {"validityDays", 30}, {"format", "A4"}};
  if (exempt) payload["scheme"] = "M00";
  s.tool("validar");
  // Runs the payload through the reader for emit requests before a card is offered, so a refusal
  // shows up now and not after the person confirms. The draft itself is not used further.
  auto draft = readEmitRequest(payload);
  if (!draft) {
    s.say("Não consegui preparar a pró-forma: " + plainText(draft.error().message));
    return;
  }
  s.tool("emitir_documento");
  // Computed from the same rounded lines that went into the payload, so the card's totals belong
  // to the document it proposes.
  const DocTotals t = documentTotals(lines);
  json cardItems = json::array();
  // The card's items leave out productId, which stays in the payload.
  for (const auto& it : items)
    cardItems.push_back({{"description", it["description"]},
                         {"quantity", it["quantity"]},
                         {"unitPrice", it["unitPrice"]},
                         {"iva", it["iva"]}});
  json cardLines = json::array({{{"label", "Cliente"}, {"value", customer["name"]}},
                                {{"label", "NIF"}, {"value", customer["nif"]}},
                                {{"label", "Validade"}, {"value", "30 dias"}}});
  offer(tools, s, who, conversationId, "emitir_documento", payload,
        {{"title", "Emitir pró-forma"},
         {"danger", false},
         {"lines", cardLines},
         {"items", cardItems},
         {"totals",
          {{"subtotal", round2(t.subtotal)}, {"taxes", round2(t.taxes)}, {"discount", 0}, {"total", round2(t.total)}}}},
        "Preparei a pró-forma. Confira e confirme no cartão:");
}

void priceChange(const Tools& tools, Speaker& s, const Asker& who, const std::string& conversationId,
                 const Intent& in) {
  if (!allowed(s, who, actionPerms("editar_produto"), "alterar produtos")) return;
  // Unlike the other two proposals, nothing is awaited here, so the asker has to write the whole
  // request again.
  if (in.subject.empty() || !in.price) {
    s.say("Diga-me o produto e o novo preço, por exemplo: «Muda o preço do Arroz 5kg para 4 500 Kz».");
    return;
  }
  if (*in.price <= 0 || *in.price > 1e12) {
    s.say("O preço tem de ser maior do que zero.");
    return;
  }
  s.tool("procurar_produtos");
  auto p = findProduct(tools, who, in.subject);
  if (!p) {
    s.say("Não encontrei o produto «" + plainText(in.subject) + "». Escreva o nome como está em Produtos e serviços.");
    return;
  }
  s.tool("editar_produto");
  const double price = round2(*in.price);
  const std::string name = p->value("name", "");
  // Besides the new price, the payload records the updatedAt of the product as it was read, which
  // ties the proposal to the version whose current price the card shows.
  json payload{{"productId", p->value("id", "")}, {"price", price}, {"baseUpdatedAt", p->value("updatedAt", "")}};
  json lines = json::array({{{"label", "Produto"}, {"value", name}},
                            {{"label", "Preço actual"}, {"value", formatKz(p->value("price", 0.0)) + " sem IVA"}},
                            {{"label", "Preço novo"}, {"value", formatKz(price) + " sem IVA"}}});
  offer(tools, s, who, conversationId, "editar_produto", payload,
        {{"title", "Alterar preço"}, {"danger", false}, {"lines", lines}},
        "Preparei a alteração do preço (sem IVA). Confirme no cartão:");
}

}  // namespace

// Runs one turn and returns what the conversation should keep of it. A null asker is a visitor
// without an account; awaiting is what an earlier turn left open, and recogniseAwaited reads the
// text in its light.
TurnOutcome Assistant::answer(const Asker* who, const std::string& conversationId, const std::string& awaiting,
                              const std::string& text, const Emit& emit) const {
  const Tools& tools = tools_;
  Speaker s(emit);
  const Intent in = recogniseAwaited(text, awaiting);
  // These intents need no company data, so visitors and members are both answered before the
  // account check; the rest fall through to it.
  switch (in.kind) {
    case IntentKind::VatRates:
      vatRates(s);
      return s.done();
    case IntentKind::EInvoicing:
      eInvoicing(s);
      return s.done();
    case IntentKind::Greeting:
    case IntentKind::Help:
      help(s, who != nullptr);
      return s.done();
    case IntentKind::Unknown:
      unknown(s, who != nullptr);
      return s.done();
    default:
      break;
  }
  // Must stay ahead of the second switch, which dereferences the asker in nearly every case.
  if (!who) {
    s.say("Esse pedido precisa dos dados da sua empresa. " + std::string(kVisitorHelp));
    return s.done();
  }
  const int64_t now = tools.clock.nowMs();
  switch (in.kind) {
    case IntentKind::SalesToday:
      sales(tools, s, *who, luandaDay(now));
      break;
    case IntentKind::SalesYesterday:
      // The second argument counts days back, so 1 is yesterday in Luanda time.
      sales(tools, s, *who, luandaDay(now, 1));
      break;
    case IntentKind::SalesMonth:
      sales(tools, s, *who, luandaMonth(now));
      break;
    case IntentKind::TopProducts:
      bestProducts(tools, s, *who);
      break;
    case IntentKind::LowStock:
      lowStock(tools, s, *who);
      break;
    case IntentKind::TopDebtors:
      debtors(tools, s, *who);
      break;
    case IntentKind::CustomerBalance:
      balance(tools, s, *who, in);
      break;
    case IntentKind::CreateCustomer:
      createCustomer(tools, s, *who, conversationId, in);
      break;
    case IntentKind::ProForma:
      proForma(tools, s, *who, conversationId, in);
      break;
    case IntentKind::PriceChange:
      priceChange(tools, s, *who, conversationId, in);
      break;
    // A visitor who asks for such an operation has already been told to sign in, so this answer
    // reaches members only.
    case IntentKind::OtherOperation:
      otherOperation(s, in);
      break;
    default:
      unknown(s, true);
  }
  return s.done();
}

}  // namespace zcloud::ruxi
