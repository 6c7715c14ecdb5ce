// Endpoint groups, each adding its rows to the route table.
#pragma once
#include <nlohmann/json.hpp>

#include "http/router.h"

namespace zcloud {

void addSiteRoutes(Router& r);
void addAuthRoutes(Router& r);
void addCompanyRoutes(Router& r);
void addAccountRoutes(Router& r);
void addOnboardingRoutes(Router& r);
void addStationRoutes(Router& r);
void addTestRoutes(Router& r);  // only with --test-mode

// The UserProfile of the caller as /auth/me, /auth/sync and PATCH /auth/me answer it.
nlohmann::json profileJson(const Caller& c);

// Longest name of a person (profile, staff), in characters.
inline constexpr size_t kPersonNameMax = 120;

// A name as typed: trimmed, not empty, no control characters, at most maxChars characters; else
// 400 INVALID_NAME.
Result<std::string> checkedName(const std::string& raw, size_t maxChars, const std::string& missingText);

}  // namespace zcloud
