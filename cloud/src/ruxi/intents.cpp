/*
 * Reads a Portuguese message into one Intent by testing regular expressions in a fixed order,
 * where the first match decides the kind. The message is folded first, with a map from folded
 * bytes back to the original, so that patterns see plain letters while a customer's name can still
 * be cut as typed. Kinds that carry values have their own reader, which may return the kind with
 * its values empty. A reply to an earlier question is read as it stands and, failing that, again
 * behind the opening words of the awaited request. Compiled patterns are cached per thread between
 * calls.
 */
#include "ruxi/intents.h"

#include <cctype>
#include <deque>
#include <regex>

#include "core/text.h"

namespace zcloud::ruxi {

namespace {

// The folded text with, for each of its bytes, where its letter starts in the original, so a
// match in the folded text can be cut from the original ("Conceição" keeps its letters).
struct Folded {
  std::string text;
  std::vector<size_t> origin;  // one per byte of text, plus the original's end
  std::string original;

  // Positions past the folded text are clamped to its size, whose origin entry is the end of the
  // original. With "Conceição" folded to the nine bytes "conceicao", cut(6, 8) becomes bytes 6 to
  // 10 of the original, which hold "çã" at two bytes each.
  std::string cut(size_t from, size_t to) const {
    const size_t a = origin[std::min(from, text.size())];
    const size_t b = origin[std::min(to, text.size())];
    return original.substr(a, b - a);
  }
};

// The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so "ç" takes two bytes. A
// stray continuation byte counts as one, so fold's loop always moves on.
size_t codePointLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Folding goes one code point at a time, which is what ties each folded byte to its source: all
// bytes of a piece share one origin, however long the piece is. Invalid UTF-8 becomes an empty
// text, which recognise answers as Unknown.
Folded fold(const std::string& original) {
  Folded f;
  f.original = isValidUtf8(original) ? original : std::string();
  for (size_t i = 0; i < f.original.size();) {
    const size_t n = std::min(codePointLength(static_cast<unsigned char>(f.original[i])), f.original.size() - i);
    const std::string piece = foldForSearch(std::string_view(f.original).substr(i, n));
    for (size_t k = 0; k < piece.size(); ++k) f.origin.push_back(i);
    f.text += piece;
    i += n;
  }
  f.origin.push_back(f.original.size());
  return f;
}

// The cache is keyed by the pointer, not by the characters, so a pattern has to be a literal or a
// constant that lives as long as the program. Being per thread, the cache needs no lock.
const std::regex& re(const char* pattern) {
  // Patterns are few and fixed: compiled once each, on first use.
  static thread_local std::deque<std::pair<const char*, std::regex>> cache;  // references stay valid
  for (const auto& [p, r] : cache)
    if (p == pattern) return r;
  cache.emplace_back(pattern, std::regex(pattern, std::regex::ECMAScript | std::regex::optimize));
  return cache.back().second;
}

bool has(const std::string& f, const char* pattern) { return std::regex_search(f, re(pattern)); }

// Trimming again after each removed mark clears spaced endings too: "Ana ! ." loses the dot, then
// the exclamation mark, and ends as "Ana". Marks at the start stay.
std::string clean(std::string s) {
  s = trimText(s);
  while (!s.empty() && std::string("?.!,;:").find(s.back()) != std::string::npos) {
    s.pop_back();
    s = trimText(s);
  }
  return s;
}

// Words that stand for no customer at all.
bool isFinalConsumer(const std::string& folded) {
  return folded.empty() || has(folded, R"(^(?:o\s+|um\s+|ao\s+)?consumidor(?:\s+final)?$)");
}

// A verb of change before "preco" is enough; without one, a number after "para" is needed. "preco
// do arroz para 1500" matches, "qual o preco do arroz" does not.
const char* kPriceChange =
    R"(\b(?:muda|mude|mudar|altera|altere|alterar|actualiza|actualize|actualizar|atualiza|atualize|atualizar|poe|ponha|coloca|coloque|define|defina|sobe|baixa)\b.*\bprecos?\b|\bprecos?\b.*\bpara\s+[0-9])";
const char* kProForma = R"(\bpro\s?-?\s?formas?\b|\bproformas?\b|\borcamentos?\b)";
const char* kCreateCustomer =
    R"(\b(?:cria|crie|criar|adiciona|adicione|adicionar|regista|registe|registar|acrescenta|acrescente|faz|faca|fazer)\b.*\bclientes?\b|\bclientes?\s+nov[oa]s?\b|\bnov[oa]\s+cliente\b)";
// Tested before kBalance, which is about a single customer: "quem deve mais" lands here, "quanto
// deve a Ana" there.
const char* kTopDebtors =
    R"(\bquem\b.*\bdeve\b|\bdevedor|\bdevem\b|\bdeve\s+mais\b|\bmais\s+deve\b|\bdividas\b|\bem\s+divida\b|\bpor\s+receber\b)";
const char* kBalance = R"(\bsaldo\b|\bquanto\s+(?:me\s+)?deve\b|\bdivida\b|\bconta\s+corrente\b|\bextracto\b)";
const char* kLowStock =
    R"(stock\s+baixo|pouco\s+stock|falta\s+de\s+stock|sem\s+stock|\ba\s+acabar\b|\besgot|\bem\s+falta\b|\brepor\b|alertas?\s+de\s+stock|stock\s+minimo|\bruptura\b|abaixo\s+do\s+minimo|stock\s+em\s+alerta)";
const char* kTopProducts =
    R"(mais\s+vendid|melhores\s+produtos|\btop\b.*\bprodutos?\b|produtos?\s+(?:que\s+)?(?:se\s+)?vende[mn]?\s+mais|\bvende[mn]?\s+mais\b|mais\s+saida|\bsaem\s+mais\b|\bsai\s+mais\b)";
const char* kSales =
    R"(\bvend|\bfactur|\bfatur|\breceita|\bganhei|\bapur|\bfiz\s+hoje\b|\bcomo\s+(?:esta|estao|vai|vao|correu|foi)\b)";

// A request for an operation: a verb asking for it (not a past "emiti") and what it acts on.
const char* kOperationVerb =
    R"((?:^|[^a-z])(?:emit[ae]s?|emitir|cri[ae]s?|criar|ger[ae]s?|gerar|fa(?:z|ca|zer)(?:-me)?\s+(?:uma?|outr|nov|mais)|prepar[ae]s?|preparar|alter[ae]s?|alterar|edit[ae]s?|editar|apag[ae]s?|apagar|elimin[ae]s?|eliminar|convert[ae]s?|converter|anul[ae]s?|anular|regist[ae]s?|registar|adicion[ae]s?|adicionar|pag[ae]|pagar)(?:-(?:me|lhe|a|o))?(?:$|[^a-z]))";
// The short codes need a non-letter on both sides, otherwise the "nc" inside "conceicao" would
// count as a document.
const char* kOperationDocument =
    R"(factur|fatur|recibo|nota\s+de\s+credito|(?:^|[^a-z])(?:fr|ft|nc|documento)(?:$|[^a-z]))";
const char* kOperationObject = R"(client|produt|servico|empresa|categoria|fornecedor|stock|despesa)";

// Group 1 is the shortest text up to "para", "a" or "em" with a number after it, and group 2 is
// that number: "muda o preco do arroz para 1 500" gives the subject "arroz" and the price 1500. A
// sentence that does not fit still returns the kind, with subject and price empty.
Intent priceChange(const std::string& f) {
  Intent in;
  in.kind = IntentKind::PriceChange;
  std::smatch m;
  if (std::regex_search(
          f, m,
          re(R"(\bprecos?\s+(?:de\s+venda\s+)?(?:(?:do|da|dos|das|de)\s+)?(?:(?:produto|servico|artigo)\s+)?(.+?)\s+(?:para|a|em)\s+([0-9][0-9 .,]*))"))) {
    in.subject = clean(m[1]);
    in.price = parseAmount(m[2]);
  }
  return in;
}

// Splits at ";", "e", "mais" and commas, except a comma before a digit, which is a decimal mark.
// "2 arroz e 1,5 kg de acucar, um sabao" gives 2 "arroz", 1.5 "kg de acucar" and, by the default
// quantity, 1 "sabao".
std::vector<LineDraft> linesOf(const std::string& list) {
  std::vector<LineDraft> out;
  // The iterator keeps a pointer to its regex while the loop may add patterns to the cache, so it
  // depends on re returning references that stay valid.
  std::sregex_token_iterator it(list.begin(), list.end(), re(R"(\s*(?:,(?![0-9])|;|\s+e\s+|\s+mais\s+)\s*)"), -1), end;
  for (; it != end; ++it) {
    const std::string part = clean(*it);
    if (part.empty()) continue;
    std::smatch m;
    LineDraft l;
    if (std::regex_match(
            part, m,
            re(R"(([0-9]+(?:[.,][0-9]+)?)\s*(?:x\s*|unidades?\s+(?:de\s+|do\s+|da\s+)?|(?:de|do|da)\s+)?(.+))"))) {
      l.quantity = parseAmount(m[1]).value_or(1);
      l.product = clean(m[2]);
    } else if (std::regex_match(part, m, re(R"((?:um|uma|o|a)\s+(.+))"))) {
      l.product = clean(m[1]);
    } else {
      l.product = part;
    }
    if (!l.product.empty()) out.push_back(l);
  }
  return out;
}

// Narrows the text step by step: "proforma para a ana com 2 arroz" loses its first word, is split
// at "com", and gives the subject "ana" and a line of 2 "arroz". Without "com" or ":" there are no
// lines.
Intent proForma(const std::string& f) {
  Intent in;
  in.kind = IntentKind::ProForma;
  std::smatch m;
  std::string rest = f;
  if (std::regex_search(f, m, re(kProForma))) rest = m.suffix();
  std::string items;
  if (std::regex_search(rest, m, re(R"(\bcom\b|:)"))) {
    // Copied before rest is overwritten, because the match points into rest.
    items = m.suffix();
    rest = m.prefix();
  }
  if (std::regex_search(rest, m, re(R"(\bpara\s+(?:(?:o|a|ao)\s+)?(?:cliente\s+)?(.+))"))) {
    const std::string who = clean(m[1]);
    if (!isFinalConsumer(who)) in.subject = who;
  }
  in.lines = linesOf(items);
  return in;
}

// The name runs from after "cliente" to the first separator, parenthesis or contact word; both
// ends are found in the folded text and then cut from the original. Each value is optional and
// stays empty when its pattern finds nothing.
Intent createCustomer(const Folded& t) {
  Intent in;
  in.kind = IntentKind::CreateCustomer;
  const std::string& f = t.text;
  std::smatch m;
  if (std::regex_search(
          f, m, re(R"(\bcliente\b(?:\s+nov[oa])?(?:\s+(?:chamad[oa]|com\s+o\s+nome(?:\s+de)?|de\s+nome))?\s*:?\s*)"))) {
    const size_t start = static_cast<size_t>(m.position(0) + m.length(0));
    size_t stop = f.size();
    std::smatch end;
    const std::string after = f.substr(start);
    if (std::regex_search(
            after, end,
            re(R"(\s*(?:,|;|\(|\bcom\s+(?:o\s+)?nif\b|\bnif\b|\btelefone\b|\btelemovel\b|\btel\b|\bcontacto\b|\be-?mail\b|\bmorada\b|[^\s,;]+@))")))
      stop = start + static_cast<size_t>(end.position(0));
    in.customer.name = clean(t.cut(start, stop));
    // A filler word left in the name's place, as in "cliente: novo", is not a name.
    if (has(foldForSearch(in.customer.name), R"(^(?:nov[oa]|um|uma)$)")) in.customer.name.clear();
  }
  if (std::regex_search(f, m, re(R"(\bnif\b\s*(?:e\s+|:\s*|n\.?\s*o?\s*|numero\s+)?([0-9a-z]{9,14})\b)")))
    in.customer.nif = m[1];
  if (std::regex_search(f, m, re(R"(\b(?:telefone|telemovel|tel|contacto)\b\s*:?\s*(\+?[0-9][0-9 ]{7,17}[0-9]))")))
    in.customer.phone = m[1];
  if (std::regex_search(t.original, m, re(R"([^\s,;:<>()]+@[^\s,;:<>()]+\.[A-Za-z]{2,})"))) in.customer.email = m[0];
  return in;
}

Intent balance(const std::string& f) {
  Intent in;
  in.kind = IntentKind::CustomerBalance;
  std::smatch m;
  if (std::regex_search(
          f, m,
          re(R"((?:saldo|quanto\s+(?:me\s+)?deve|divida|conta\s+corrente|extracto)\s+(?:(?:do|da|de|dos|das|o|a)\s+)?(?:cliente\s+)?(.+))"))) {
    std::string who = clean(m[1]);
    // "saldo do cliente" leaves only the word "cliente", which names nobody, so the subject stays
    // empty.
    if (who != "cliente" && who != "ele" && who != "ela") in.subject = who;
  }
  return in;
}

}  // namespace

// Spaces and currency go first, then the separators decide. With a comma, that is the decimal mark
// and dots are dropped: "1.500,50 Kz" gives 1500.5. Without one, "1.500" is 1500 because exactly
// three digits follow the dot, while "1.5" stays 1.5.
std::optional<double> parseAmount(const std::string& raw) {
  std::string s;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == ' ' || c == '\t') continue;
    if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) == 0xA0) {
      ++i;  // a no-break space between thousands
      continue;
    }
    s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::smatch m;
  if (std::regex_match(s, m, re(R"(([0-9.,]+)(?:kz|kwanzas?|akz)?)"))) s = m[1];
  // A leading sign or separator is refused here, so negative amounts give nullopt.
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
  std::string digits;
  const size_t comma = s.rfind(',');
  if (comma != std::string::npos) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '.') continue;
      if (s[i] == ',') {
        if (i != comma) return std::nullopt;
        digits += '.';
      } else {
        digits += s[i];
      }
    }
  } else if (std::regex_match(s, re(R"([0-9]{1,3}(?:\.[0-9]{3})+)"))) {
    for (char c : s)
      if (c != '.') digits += c;
  } else {
    digits = s;
  }
  if (!std::regex_match(digits, re(R"([0-9]+(?:\.[0-9]+)?)"))) return std::nullopt;
  // Fifteen characters, the dot included, stay within the digits a double keeps and cannot make
  // stod overflow.
  if (digits.size() > 15) return std::nullopt;
  return std::stod(digits);
}

Intent recognise(const std::string& text) {
  const Folded t = fold(text);
  const std::string& f = t.text;
  Intent in;
  // The order matters: "cria uma proforma para o cliente Ana" also matches kCreateCustomer and the
  // general operation test below, so the narrower requests come first.
  if (has(f, kPriceChange)) return priceChange(f);
  if (has(f, kProForma)) return proForma(f);
  if (has(f, kCreateCustomer)) return createCustomer(t);
  // Needs both a verb and something to act on. It stands ahead of kSales, whose stem "factur"
  // would otherwise claim "emite uma factura".
  if (has(f, kOperationVerb) && (has(f, kOperationDocument) || has(f, kOperationObject))) {
    in.kind = IntentKind::OtherOperation;
    in.aboutDocument = has(f, kOperationDocument);
    return in;
  }
  if (has(f, kTopDebtors)) {
    in.kind = IntentKind::TopDebtors;
    return in;
  }
  if (has(f, kBalance)) return balance(f);
  if (has(f, kLowStock)) {
    in.kind = IntentKind::LowStock;
    return in;
  }
  if (has(f, kTopProducts)) {
    in.kind = IntentKind::TopProducts;
    return in;
  }
  if (has(f, R"(fac?tura(?:cao)?\s+elec?tronica|\be-?factura|\bsaf-?t\b|\bagt\b)")) {
    in.kind = IntentKind::EInvoicing;
    return in;
  }
  const bool month = has(f, R"(\bmes\b|\bmensal\b|\beste\s+mes\b)");
  // Naming the month asks for sales only together with a question word, as in "resumo do mes".
  // "ontem" wins over the month, and with neither the period is today.
  if (has(f, kSales) || (month && has(f, R"(\bcomo\b|\bquanto\b|\bresumo\b)"))) {
    in.kind = has(f, R"(\bontem\b)") ? IntentKind::SalesYesterday
              : month                ? IntentKind::SalesMonth
                                     : IntentKind::SalesToday;
    return in;
  }
  if (has(f, R"(\biva\b)")) {
    in.kind = IntentKind::VatRates;
    return in;
  }
  if (has(f,
          R"(\bajuda\b|\bajudar\b|o\s+que\s+(?:e\s+que\s+)?(?:sabes|consegues|podes|sabe|consegue|pode)\s+fazer|\bquem\s+(?:es|e\s+(?:o\s+)?ruxi)\b)")) {
    in.kind = IntentKind::Help;
    return in;
  }
  // Tried last, so "bom dia, vendas de ontem" has already been answered as sales. A longer text
  // that matched nothing stays Unknown even when it opens with a greeting.
  if (f.size() <= 40 && has(f, R"(^\s*(?:ola|oi|bom\s+dia|boa\s+tarde|boa\s+noite|obrigad[oa])\b)")) {
    in.kind = IntentKind::Greeting;
    return in;
  }
  return in;
}

// A message that is a request of its own wins over the awaited one, so the user can change the
// subject. Otherwise "Ana com 2 arroz" is read as "proforma para Ana com 2 arroz", and a text that
// already starts with "para" does not get a second one.
Intent recogniseAwaited(const std::string& text, const std::string& awaiting) {
  Intent direct = recognise(text);
  if (direct.kind != IntentKind::Unknown && direct.kind != IntentKind::Greeting) return direct;
  if (awaiting == kAwaitCustomer) return recognise("cria o cliente " + text);
  if (awaiting == kAwaitProForma) {
    const bool forSomeone = has(foldForSearch(text), R"(^\s*para\b)");
    return recognise(std::string("proforma ") + (forSomeone ? "" : "para ") + text);
  }
  return direct;
}

}  // namespace zcloud::ruxi
