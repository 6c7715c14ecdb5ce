// Rules of a company's data as the page's company form applies them: the taxpayer type and the
// tax id of that type, name and address lengths in characters, the Angolan phone, the IBAN with
// its ISO 7064 mod-97 check, and no control characters in any of them. Pure functions.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/api_error.h"
#include "domain/tenants.h"

namespace zcloud {

inline constexpr size_t kCompanyNameMax = 160;
inline constexpr size_t kCompanyAddressMax = 240;
inline constexpr size_t kBankNameMax = 80;

bool isTaxpayerType(const std::string& type);
// The tax id as it is registered: blanks dropped, letters in upper case.
std::string normalNif(const std::string& nif);
// "colectiva": 10 digits; "singular": the identity card number, 9 digits, 2 letters, 3 digits.
bool nifMatchesType(const std::string& nif, const std::string& type);
std::string nifErrorText(const std::string& type);

bool isIbanChecksumValid(const std::string& iban);
// The page's IBAN text for a refused value; empty when the value is empty or valid.
std::string ibanError(const std::string& iban);
// Empty, or 9 digits starting with 9 once a leading 244 or 00244 is dropped.
bool isCompanyPhone(const std::string& phone);

// The company data of a creation body (already of object type), trimmed and checked.
Result<CompanyInfo> checkedCompany(const nlohmann::json& company);

}  // namespace zcloud
