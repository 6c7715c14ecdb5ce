/*
 * Turns the company part of a request into a CompanyInfo, or refuses it with an error code that
 * names the field at fault. checkedCompany leads: one pass over a rule table trims each text and
 * tests its characters and length, then the phone and the IBAN go through their own format checks.
 * The tax id helpers stand outside that pass. A caller has to normalise a tax id before matching
 * it, because the patterns accept neither spaces nor lower-case letters.
 */
#include "domain/company_details.h"

#include <cctype>
#include <regex>

#include "core/fields.h"
#include "core/text.h"

namespace zcloud {

bool isTaxpayerType(const std::string& type) { return type == "colectiva" || type == "singular"; }

std::string normalNif(const std::string& nif) {
  std::string out;
  // Trimming handles the ends and the loop drops inner spaces, so " 000000000 la 000" becomes
  // "000000000LA000".
  for (unsigned char c : trimText(nif))
    if (c != ' ') out.push_back(static_cast<char>(std::toupper(c)));
  return out;
}

bool nifMatchesType(const std::string& nif, const std::string& type) {
  static const std::regex colectiva("^[0-9]{10}$"), singular("^[0-9]{9}[A-Z]{2}[0-9]{3}$");
  // Any type other than "singular" is matched as ten digits, so an unknown type is not refused
  // here; isTaxpayerType tests that.
  return std::regex_match(nif, type == "singular" ? singular : colectiva);
}

std::string nifErrorText(const std::string& type) {
  return type == "singular" ? "O número do BI tem 9 dígitos, 2 letras e 3 dígitos (ex.: 000000000LA000)."
                            : "O NIF da empresa tem 10 dígitos.";
}

bool isIbanChecksumValid(const std::string& iban) {
  // The first four characters move to the end below, so at least one more has to follow them.
  if (iban.size() < 5) return false;
  for (unsigned char c : iban)
    if (!std::isdigit(c) && !(c >= 'A' && c <= 'Z')) return false;
  const std::string moved = iban.substr(4) + iban.substr(0, 4);
  int remainder = 0;
  for (unsigned char c : moved) {
    // A letter counts as two digits, A as 10 up to Z as 35: the moved "AO06" reads as 10 24 0 6.
    const std::string digits = std::isdigit(c) ? std::string(1, static_cast<char>(c)) : std::to_string(c - 'A' + 10);
    // Reducing after each digit keeps the intermediate value at 969 or less; the whole number
    // would not fit an integer type.
    for (char d : digits) remainder = (remainder * 10 + (d - '0')) % 97;
  }
  return remainder == 1;
}

std::string ibanError(const std::string& iban) {
  if (iban.empty()) return "";
  static const std::regex shape("^AO06[0-9]{21}$");
  // The shape is tested first so that a wrong length gets the text with the count. Spaces are not
  // removed here, so a grouped IBAN is refused.
  if (!std::regex_match(iban, shape))
    return "O IBAN deve ter 25 caracteres: AO06 seguido de 21 dígitos (tem " + std::to_string(utf8Length(iban)) + ").";
  if (!isIbanChecksumValid(iban)) return "IBAN inválido: confirme os dígitos.";
  return "";
}

bool isCompanyPhone(const std::string& phone) {
  std::string digits;
  for (unsigned char c : phone)
    if (std::isdigit(c)) digits.push_back(static_cast<char>(c));
  // Not cut to 9 digits: a longer number is refused, not shortened.
  if (digits.size() == 12 && digits.rfind("244", 0) == 0)
    digits.erase(0, 3);
  else if (digits.size() == 14 && digits.rfind("00244", 0) == 0)
    digits.erase(0, 5);
  return digits.empty() || (digits.size() == 9 && digits[0] == '9');
}

namespace {

struct TextRule {
  const char* key;
  const char* label;
  ApiError (*refuse)(std::string text);
  size_t min, max;  // characters after trimming; min 0: optional
  const char* lengthText;
};

// Row order matters: checkedCompany fills CompanyInfo by position, and the first failing row
// decides the error.
const TextRule kRules[] = {
    {"name", "no nome", [](std::string t) { return ApiError::badRequest(std::move(t), "INVALID_NAME"); }, 2,
     kCompanyNameMax, "Indique o nome da empresa (2 a 160 caracteres)."},
    {"address", "na morada", [](std::string t) { return ApiError::badRequest(std::move(t), "INVALID_ADDRESS"); }, 3,
     kCompanyAddressMax, "Indique a morada (3 a 240 caracteres)."},
    {"phone", "no telefone", [](std::string t) { return ApiError::badRequest(std::move(t), "INVALID_PHONE"); }, 0, 40,
     "9 dígitos a começar por 9."},
    {"email", "no email", [](std::string t) { return ApiError::badRequest(std::move(t), "INVALID_EMAIL"); }, 0, 254,
     "O email de facturação tem mais de 254 caracteres."},
    {"iban", "no IBAN", [](std::string t) { return ApiError::badRequest(std::move(t), "INVALID_IBAN"); }, 0, 40,
     "IBAN inválido: confirme os dígitos."},
    {"bankName", "no banco", [](std::string t) { return ApiError::badRequest(std::move(t), "INVALID_BANK"); }, 0,
     kBankNameMax, "O nome do banco tem mais de 80 caracteres."},
};

}  // namespace

Result<CompanyInfo> checkedCompany(const nlohmann::json& company) {
  Fields f(company);
  std::string out[std::size(kRules)];
  for (size_t i = 0; i < std::size(kRules); ++i) {
    const TextRule& r = kRules[i];
    auto raw = ZUV_TRY(f.text(r.key));
    const std::string v = trimText(raw);
    if (hasControlChars(v)) return r.refuse(std::string("Há caracteres não permitidos ") + r.label + ".");
    const size_t n = utf8Length(v);
    if (n < r.min || n > r.max) return r.refuse(r.lengthText);
    out[i] = v;
  }
  CompanyInfo info{out[0], out[1], out[2], out[3], out[4], out[5]};
  // Only the check drops separators and prefix; the stored phone keeps its trimmed, typed form.
  if (!isCompanyPhone(info.phone)) return ApiError::badRequest("9 dígitos a começar por 9.", "INVALID_PHONE");
  if (auto e = ibanError(info.iban); !e.empty()) return ApiError::badRequest(e, "INVALID_IBAN");
  return info;
}

}  // namespace zcloud
