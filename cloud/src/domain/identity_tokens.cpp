/*
 * Splits the token at its colons by hand and resolves the e-mail to an account uid, creating the
 * account when the address has none.
 */
#include "domain/identity_tokens.h"

namespace zcloud {

std::optional<std::string> testIdentityUid(Accounts& accounts, const std::string& token) {
  if (token.rfind("test:", 0) != 0 || token.size() > 400) return std::nullopt;
  const auto sep = token.find(':', 5);
  // The uid part may not be empty: in "test::a@b" the second colon sits at 5.
  if (sep == std::string::npos || sep == 5) return std::nullopt;
  const std::string email = token.substr(sep + 1);
  if (email.find('@') == std::string::npos || email.find(':') != std::string::npos) return std::nullopt;
  if (auto u = accounts.byEmail(email)) return u->uid;
  // No password: the account is reached through the provider only.
  auto made = accounts.createUser(email, std::nullopt, "", true);
  if (!made) return std::nullopt;
  return made->uid;
}

}  // namespace zcloud
