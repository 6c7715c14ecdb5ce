// Tokens of the identity provider (Google, SMS) as the page sends them after its SDK sign-in.
// The provider cannot be reached from here, so only the test form is understood, and only in
// test mode: "test:<provider uid>:<email>". The account of that e-mail is used, made verified on
// first sight. Every other such token is refused as an expired session.
#pragma once
#include <optional>
#include <string>

#include "domain/accounts.h"

namespace zcloud {

std::optional<std::string> testIdentityUid(Accounts& accounts, const std::string& token);

}  // namespace zcloud
