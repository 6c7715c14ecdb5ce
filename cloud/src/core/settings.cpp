/*
 * Reads the command line into Settings and holds the help text that describes it. parseArgs walks
 * the arguments once, left to right, writing each option over the default already in Settings, so
 * a repeated single-value option keeps its last value. Numbers go through integer and then a range
 * check of their own. The first mistake ends the walk with a message in error, while the options
 * read before it stay in settings, so error has to be looked at before settings is used.
 */
#include "core/settings.h"

#include <charconv>

#include "core/text.h"

namespace zcloud {

// The whole text must be a number: from_chars stops at the first character it cannot use, so "80x"
// leaves p short of the end and is refused. Empty text, a leading space or plus sign, and values
// too large for long long are refused too. A minus sign is accepted, which is why callers check
// the lower bound.
static std::optional<long long> integer(const std::string& s) {
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The defaults and limits in this text are literals, not read from Settings or parseArgs; a change
// there has to be made here as well.
std::string usageText() {
  return "Utilização: zuvarento-cloud [opções]\n"
         "  --port N               porta em 127.0.0.1 (7001; 0 escolhe uma livre)\n"
         "  --data PASTA           pasta da base de dados SQLite (sem ela: em memória)\n"
         "  --demo                 cria a conta, a empresa, a loja e o posto de demonstração\n"
         "  --demo-email EMAIL     email da conta de demonstração (demo@zuvarento.ao)\n"
         "  --demo-password TEXTO  palavra-passe da conta de demonstração\n"
         "  --test-mode            liga os controlos de teste em /api/test/ (nunca em produção)\n"
         "  --allow-origin ORIGEM  origem de navegador aceite (repetível; substitui as de omissão)\n"
         "  --password-cost NIVEL  custo Argon2id: interactive (omissão) ou min (testes)\n"
         "  --token-ttl SEGUNDOS   validade do token de sessão (3600)\n"
         "  --refresh-ttl SEGUNDOS validade do token de renovação desde a entrada (5184000)\n"
         "  --hash-slots N         cálculos de palavra-passe em simultâneo (4)\n"
         "  --key-encryption-key-file F  chave (32 bytes) que cifra as chaves AGT guardadas\n"
         "  --demo-pin PIN         PIN dos funcionários de demonstração (1234)\n"
         "  --max-client-connections N  ligações comuns abertas por endereço de cliente (256; até 384)\n"
         "  --read-timeout SEGUNDOS  espera máxima por dados de um pedido (5; cabeçalhos: o dobro)\n"
         "  --site-dir PASTA       página construída (frontend/dist-desktop) para os links dos emails\n"
         "  --agt-delay SEGUNDOS   espera da AGT simulada até validar um documento (8)\n"
         "  --quiet                sem linhas de registo dos pedidos\n"
         "  --help                 mostra esta ajuda\n";
}

// args must not include the program name, which would be refused as an unknown option. Asking for
// help does not stop the walk, so help and error can both be set.
ParsedArgs parseArgs(const std::vector<std::string>& args) {
  ParsedArgs out;
  Settings& s = out.settings;
  bool originsGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it as an option. It is taken as it stands, even when it begins with dashes. a still refers
    // to the option itself, so messages name the right one.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        out.error = "Falta o valor de " + a + ".";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--port") {
      if (!value(v)) return out;
      auto n = integer(v);
      // The comma expression sets the message and then returns out, a form the other range checks
      // share.
      if (!n || *n < 0 || *n > 65535) return out.error = "Porta inválida: " + v + ".", out;
      s.port = static_cast<int>(*n);
    } else if (a == "--data") {
      if (!value(s.dataDir)) return out;
    } else if (a == "--demo") {
      s.demo = true;
    } else if (a == "--demo-email") {
      if (!value(s.demoEmail)) return out;
    } else if (a == "--demo-password") {
      if (!value(s.demoPassword)) return out;
      if (utf8Length(s.demoPassword) < 8)
        return out.error = "A palavra-passe de demonstração precisa de 8 caracteres.", out;
    } else if (a == "--test-mode") {
      s.testMode = true;
    } else if (a == "--allow-origin") {
      if (!value(v)) return out;
      // The first origin given drops the defaults and later ones add to the list: two uses leave
      // exactly those two origins.
      if (!originsGiven) s.allowOrigins.clear(), originsGiven = true;
      s.allowOrigins.push_back(v);
    } else if (a == "--password-cost") {
      if (!value(v)) return out;
      if (v == "interactive")
        s.passwordCost = HashCost::interactive();
      else if (v == "min")
        s.passwordCost = HashCost::minimum();
      else
        return out.error = "Custo desconhecido: " + v + ".", out;
    } else if (a == "--token-ttl") {
      if (!value(v)) return out;
      auto n = integer(v);
      if (!n || *n < 1) return out.error = "Validade inválida: " + v + ".", out;
      s.idTokenTtlSeconds = *n;
    } else if (a == "--refresh-ttl") {
      if (!value(v)) return out;
      auto n = integer(v);
      if (!n || *n < 1) return out.error = "Validade inválida: " + v + ".", out;
      s.refreshTokenTtlSeconds = *n;
    } else if (a == "--hash-slots") {
      if (!value(v)) return out;
      auto n = integer(v);
      if (!n || *n < 1 || *n > 64) return out.error = "Número de cálculos inválido: " + v + ".", out;
      s.hashSlots = static_cast<int>(*n);
    } else if (a == "--key-encryption-key-file") {
      if (!value(s.keyEncryptionKeyFile)) return out;
    } else if (a == "--demo-pin") {
      if (!value(s.demoPin)) return out;
      // Counting bytes is enough for the length, because the next condition lets only ASCII digits
      // through.
      if (s.demoPin.size() < 4 || s.demoPin.size() > 6 ||
          s.demoPin.find_first_not_of("0123456789") != std::string::npos)
        return out.error = "O PIN de demonstração tem de 4 a 6 algarismos.", out;
    } else if (a == "--max-client-connections") {
      if (!value(v)) return out;
      auto n = integer(v);
      // One address, with the kept room too, stays well below the cap of all connections.
      const auto most = static_cast<long long>(s.maxConnections - 2 * s.reservedConnections);
      // The limit follows from the two connection settings and is told in the message, so it moves
      // with them.
      if (!n || *n < 1 || *n > most)
        return out.error = "Número de ligações inválido: " + v + " (de 1 a " + std::to_string(most) + ").", out;
      s.maxConnectionsPerClient = static_cast<size_t>(*n);
    } else if (a == "--read-timeout") {
      if (!value(v)) return out;
      auto n = integer(v);
      if (!n || *n < 1 || *n > 3600) return out.error = "Tempo de espera inválido: " + v + ".", out;
      // The range check keeps the products within int: 3600 gives 3600000 ms, and twice that for
      // headers. A value of 5 sets 5000, 10000 and 5000 ms.
      s.readTimeoutMs = static_cast<int>(*n * 1000);
      s.headerTimeoutMs = s.readTimeoutMs * 2;
      s.keepAliveTimeoutMs = s.readTimeoutMs;
    } else if (a == "--agt-delay") {
      if (!value(v)) return out;
      auto n = integer(v);
      // Zero is accepted here, unlike for the token lifetimes; the upper bound is one day.
      if (!n || *n < 0 || *n > 86400) return out.error = "Espera da AGT inválida: " + v + ".", out;
      s.agtDelaySeconds = *n;
    } else if (a == "--site-dir") {
      if (!value(s.siteDir)) return out;
    } else if (a == "--quiet") {
      s.logRequests = false;
    } else {
      // Reached by a stray word without dashes too, since no option leaves its value behind for
      // the loop.
      out.error = "Opção desconhecida: " + a + ".";
      return out;
    }
  }
  return out;
}

}  // namespace zcloud
