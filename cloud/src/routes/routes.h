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

// Reading members of a JSON body.
std::optional<std::string> textMember(const nlohmann::json& body, const char* key);

}  // namespace zcloud
