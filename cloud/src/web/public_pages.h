// The public web site the sign-in screen and the e-mailed links open: the sign-up page, the terms
// and privacy texts, and the page's own /auth/* screens (from the built page folder), all on the
// service's own origin so that an account can be made and confirmed with this system alone.
#pragma once
#include <httplib.h>

#include <optional>
#include <string>

namespace zcloud {

class Service;

// Registers the pages on the server; must come before the API router's catch-all handlers.
void addPublicPages(httplib::Server& server, const Service& svc);

// The regular file of `root` that a (decoded) request path names, or nothing when the path is
// unsafe (a "." or ".." segment, a backslash, a NUL), leaves the folder through a link, or names
// no regular file.
std::optional<std::string> siteFile(const std::string& root, const std::string& path);

// `html` with <meta name="zuv-service" content="origin"> right after its opening <head>.
std::string withServiceMeta(const std::string& html, const std::string& origin);

}  // namespace zcloud
