// The refusal every handler may answer: status, closed-set code and the Portuguese text shown
// to the user. Handlers return it as a value; only the HTTP adapter turns it into a body.
//
// kErrorTable is the one closed list of codes: each code has one status and a default text. A code
// that is not in the table does not compile (ErrorCode checks it while compiling), and a factory
// whose status differs from the table's does not compile either. The page mirrors this table in
// frontend/src/core/api/serviceErrors.ts; cloud/tests/error_table_test.cpp fails when they differ.
// To add a code: one row here, the same row there.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zcloud {

struct ErrorSpec {
  std::string_view code;
  int status;
  std::string_view text;  // the default text; a refusal may say something more precise
};

// One row a line, in the form {"CODE", status, "texto"}, (the mirror test reads it that way).
inline constexpr ErrorSpec kErrorTable[] = {
    // ---- request shape (HTTP layer) ----
    {"BAD_REQUEST", 400, "Pedido inválido."},
    {"BAD_JSON", 400, "O pedido não é JSON válido."},
    {"JSON_TOO_DEEP", 400, "O pedido tem demasiados níveis encaixados."},
    {"NOT_FOUND", 404, "Registo não encontrado."},
    {"METHOD_NOT_ALLOWED", 405, "Método não suportado."},
    {"REQUEST_TIMEOUT", 408, "O pedido demorou demasiado a chegar."},
    {"LENGTH_REQUIRED", 411, "O pedido tem de indicar o seu tamanho (Content-Length)."},
    {"PAYLOAD_TOO_LARGE", 413, "O pedido é demasiado grande."},
    {"URI_TOO_LONG", 414, "O endereço do pedido é demasiado longo."},
    {"UNSUPPORTED_ENCODING", 415, "Codificação do pedido não suportada."},
    {"HEADERS_TOO_LARGE", 431, "Os cabeçalhos do pedido são demasiado grandes."},
    {"TOO_MANY_CONNECTIONS", 429, "Demasiadas ligações abertas deste computador. Tente de novo."},
    {"ORIGIN_NOT_ALLOWED", 403, "Origem não autorizada."},
    // ---- service state ----
    {"INTERNAL", 500, "Erro interno do serviço."},
    {"UNAVAILABLE", 503, "Serviço indisponível. Tente mais tarde."},
    {"DATABASE_BUSY", 503, "O serviço está ocupado. Tente de novo dentro de momentos."},
    {"DATABASE_READ_ONLY", 503, "A base de dados só pode ser lida: nada foi gravado."},
    {"STORAGE_FULL", 507, "O disco do serviço está cheio: nada foi gravado."},
    // ---- sessions and access ----
    {"UNAUTHENTICATED", 401, "Sessão expirada. Entre de novo."},
    {"INVALID_REFRESH_TOKEN", 401, "A sessão terminou. Entre de novo."},
    {"INVALID_CREDENTIALS", 401, "Email ou palavra-passe incorrectos."},
    {"BAD_PIN", 401, "PIN incorrecto."},
    {"FORBIDDEN", 403, "Não tem permissão para esta operação."},
    {"STORE_FORBIDDEN", 403, "Não tem acesso a esta loja."},
    {"USER_DISABLED", 403, "Esta conta está desactivada."},
    {"ACCESS_REVOKED", 403, "O seu acesso foi retirado."},
    {"NO_TENANT", 403, "Crie primeiro a empresa."},
    {"EMAIL_NOT_VERIFIED", 403, "Confirme o seu email antes de entrar."},
    {"POSTO_NOT_REGISTERED", 403, "Este computador não está registado como posto."},
    {"POSTO_NAME_TAKEN", 409, "Já existe um posto com este nome."},
    {"POSTO_SWITCHED_OFF", 409, "Este posto foi desligado: registe-o de novo no computador do posto."},
    {"TOO_MANY_ATTEMPTS", 429, "Demasiadas tentativas erradas. Tente de novo dentro de 15 minutos."},
    // ---- records ----
    {"CONFLICT", 409, "O registo foi alterado entretanto. Reveja e tente de novo."},
    {"IDEMPOTENCY_KEY_REUSED", 409, "Esta chave já foi usada noutro pedido."},
    {"INVALID_ID", 400, "Identificador inválido."},
    // ---- fields ----
    {"MISSING_FIELDS", 400, "Preencha os campos obrigatórios."},
    {"INVALID_NAME", 400, "Indique o nome."},
    {"INVALID_EMAIL", 400, "Indique um email válido."},
    {"PASSWORD_TOO_LONG", 400, "A palavra-passe pode ter no máximo 128 caracteres."},
    {"MEMBER_OUT_OF_REACH", 403, "Não pode alterar um membro com mais acesso do que o seu."},
    {"OWNER_ONLY", 403, "Só o dono altera este funcionário."},
    {"INVALID_USERNAME", 400, "Utilizador: 3 a 30 letras sem acentos, números, ponto, hífen ou sublinhado."},
    {"USERNAME_TAKEN", 409, "Já existe um funcionário com este utilizador."},
    {"SERVICE_BUSY", 503, "O serviço está ocupado. Tente de novo dentro de momentos."},
    {"WEAK_PASSWORD", 400, "A palavra-passe precisa de 8 caracteres ou mais."},
    {"EMAIL_EXISTS", 409, "Já existe uma conta com este email."},
    {"INVALID_MODE", 400, "Modo desconhecido."},
    {"INVALID_OOB_CODE", 400, "Este link expirou ou já foi usado. Peça outro."},
    {"INVALID_PIN", 400, "O PIN tem 4 a 6 algarismos."},
    {"INVALID_NIF", 400, "Indique o NIF da empresa."},
    {"INVALID_FIELD", 400, "Um campo do pedido tem um valor de tipo errado."},
    {"INVALID_TAXPAYER_TYPE", 400, "Escolha o tipo de contribuinte: colectiva ou singular."},
    {"NIF_TAKEN", 409, "Já existe uma empresa registada com este NIF."},
    {"INVALID_ADDRESS", 400, "Indique a morada."},
    {"INVALID_PHONE", 400, "Indique um telefone válido."},
    {"INVALID_IBAN", 400, "O IBAN não é válido."},
    {"INVALID_BANK", 400, "O nome do banco é demasiado longo."},
    {"INVALID_KEY", 400, "Cole a chave privada completa, de -----BEGIN a -----END."},
    {"MISSING_FILE", 400, "Escolha uma imagem."},
    {"INVALID_FILE_TYPE", 400, "Use JPEG, PNG ou WebP."},
    {"FILE_TOO_LARGE", 400, "O ficheiro é demasiado grande."},
    // ---- catalogue and stock ----
    {"INVALID_VALUE", 400, "Um campo do pedido tem um valor fora dos limites."},
    {"CODE_TAKEN", 409, "Já existe um produto com este código."},
    {"BARCODE_TAKEN", 409, "Já existe um produto com este código de barras."},
    {"UNKNOWN_CATEGORY", 400, "Categoria desconhecida."},
    {"CATEGORY_IN_USE", 409, "Só se apaga uma categoria sem produtos. Mude primeiro os produtos dela de categoria."},
    {"UNKNOWN_WAREHOUSE", 400, "Armazém desconhecido."},
    {"INSUFFICIENT_STOCK", 409, "Não há stock suficiente neste armazém."},
    {"UPLOAD_INVALID", 400, "Este endereço de envio expirou ou já foi usado. Peça outro."},
    {"INVALID_CSV", 400, "O ficheiro CSV não se consegue importar."},
    {"SAME_WAREHOUSE", 400, "O armazém de destino tem de ser outro que não o de origem."},
    {"COUNT_APPLIED", 409, "Este inventário já foi aplicado."},
    {"PURCHASE_STATE", 409, "O estado desta compra já não permite esta acção."},
    {"UPLOADS_BUSY", 503, "Há demasiados arquivos a ser enviados ao mesmo tempo. Tente de novo dentro de momentos."},
    {"BACKUP_RUNNING", 409, "Já está a ser feita uma cópia desta empresa. Espere que termine."},
    {"BACKUP_FAILED", 500, "Não foi possível gravar a cópia de segurança. Tente de novo mais tarde."},
    // ---- sales documents ----
    {"STORE_CLOSED", 409, "Esta loja está fechada: não aceita vendas nem caixas."},
    {"DOCUMENT_INCOMPLETE", 400, "O documento está incompleto."},
    {"INVALID_DOCUMENT", 400, "O documento tem um valor inválido."},
    {"FISCAL_NOT_ENABLED", 403, "FR e FT exigem a chave AGT."},
    {"STOCK_SHORT", 409, "Não há stock suficiente nesta loja."},
    {"NOT_CONVERTIBLE", 409, "Este documento não se converte em Factura-Recibo."},
    {"CREDIT_NOTE_REFUSED", 409, "Este documento não leva nota de crédito."},
    {"CREDIT_OVER_LIMIT", 400, "A nota de crédito não pode passar o que falta creditar."},
    // ---- cash sessions ----
    {"CASH_ALREADY_OPEN", 409, "Já há uma caixa aberta neste posto."},
    {"CASH_SESSION_CLOSED", 409, "Esta caixa já foi fechada."},
    {"NO_OPEN_CASH_SESSION", 409, "Abra a caixa antes de vender no balcão."},
    {"RECOUNT_REFUSED", 409, "Só se corrige a contagem de uma caixa fechada automaticamente."},
};

// A code of kErrorTable, checked while compiling: ErrorCode("NO_SUCH_CODE") is a compile error.
class ErrorCode {
 public:
  consteval ErrorCode(const char* code) : spec_(&lookup(code)) {}
  constexpr const ErrorSpec& spec() const { return *spec_; }
  constexpr std::string_view name() const { return spec_->code; }
  constexpr int status() const { return spec_->status; }
  std::string text() const { return std::string(spec_->text); }
  // Codes met at run time (tests, the mirror check).
  static const ErrorSpec* find(std::string_view code) {
    for (const auto& e : kErrorTable)
      if (e.code == code) return &e;
    return nullptr;
  }

 private:
  static consteval const ErrorSpec& lookup(std::string_view code) {
    for (const auto& e : kErrorTable)
      if (e.code == code) return e;
    throw "unknown error code: add it to kErrorTable in core/api_error.h (and to the page's mirror)";
  }
  const ErrorSpec* spec_;
};

// A code that must answer the status S (the factories below), also checked while compiling.
template <int S>
class ErrorCodeOf : public ErrorCode {
 public:
  consteval ErrorCodeOf(const char* code) : ErrorCode(code) {
    if (status() != S) throw "this error code answers another status (see kErrorTable)";
  }
};

struct ApiError {
  int status = 500;
  std::string code = "INTERNAL";
  std::string message = "Erro interno do serviço.";
  std::optional<nlohmann::json> current;  // only with 409 CONFLICT

  ApiError() = default;
  // The table's status and text.
  ApiError(ErrorCode c) : status(c.status()), code(c.name()), message(c.text()) {}
  // The table's status, a more precise text.
  ApiError(ErrorCode c, std::string text) : status(c.status()), code(c.name()), message(std::move(text)) {}
  // The long form: the status must be the table's (checked here and by error_table_test).
  ApiError(int st, ErrorCode c, std::string text, std::optional<nlohmann::json> cur = std::nullopt)
      : status(st), code(c.name()), message(std::move(text)), current(std::move(cur)) {
    if (st != c.status())
      throw std::logic_error("error code " + code + " answers " + std::to_string(c.status()) + ", not " +
                             std::to_string(st));
  }

  static ApiError badRequest(std::string message, ErrorCodeOf<400> code = "BAD_REQUEST") {
    return ApiError(code, std::move(message));
  }
  static ApiError unauthorized(std::string message = "Sessão expirada. Entre de novo.",
                               ErrorCodeOf<401> code = "UNAUTHENTICATED") {
    return ApiError(code, std::move(message));
  }
  static ApiError forbidden(std::string message, ErrorCodeOf<403> code = "FORBIDDEN") {
    return ApiError(code, std::move(message));
  }
  static ApiError notFound(std::string message = "Registo não encontrado.") {
    return ApiError(ErrorCode("NOT_FOUND"), std::move(message));
  }
  static ApiError conflict(nlohmann::json current) {
    ApiError e(ErrorCode("CONFLICT"));
    e.current = std::move(current);
    return e;
  }
  // Only the test controls' injected faults answer a status of their choosing (5xx, 408, 429).
  static ApiError injected(int status) {
    ApiError e(ErrorCode("UNAVAILABLE"));
    e.status = status;
    return e;
  }

  nlohmann::json body() const {
    nlohmann::json b{{"success", false}, {"error", message}, {"code", code}};
    if (current) b["current"] = *current;
    return b;
  }
};

// Expected-like result: a value or the refusal.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(ApiError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const ApiError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ApiError> v_;
};

}  // namespace zcloud

// Propagates a refusal, as SerenityOS's TRY: evaluates `expr` (a Result) once, returns its error
// from the enclosing function (a Result or std::optional<ApiError>) when it failed, else yields its
// value, moved out:  auto user = ZUV_TRY(accounts.byUid(uid));
// A GCC/Clang statement expression; do not nest one ZUV_TRY inside another's argument.
#define ZUV_TRY(expr)                                     \
  ({                                                      \
    auto zuv_try_result_ = (expr);                        \
    if (!zuv_try_result_) return zuv_try_result_.error(); \
    std::move(zuv_try_result_.value());                   \
  })
