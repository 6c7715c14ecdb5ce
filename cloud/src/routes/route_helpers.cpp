#include <cctype>
#include <cstdio>

#include "routes/routes.h"

namespace zcloud {

std::optional<std::string> baseUpdatedAt(const Ctx& ctx) {
  if (!ctx.req.has_header("X-Base-Updated-At")) return std::nullopt;
  return ctx.header("X-Base-Updated-At");
}

Reply createdReply(const Created& c) { return Reply{c.replayed ? 200 : 201, {{"item", c.item}}}; }

std::string personName(const Caller& c) {
  if (!c.access.name.empty()) return c.access.name;
  if (!c.user.name.empty()) return c.user.name;
  return c.user.email;
}

std::string attachmentDisposition(const std::string& name) {
  std::string ascii, encoded;
  for (unsigned char ch : name) {
    ascii.push_back(ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\' ? static_cast<char>(ch) : '_');
    if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') {
      encoded.push_back(static_cast<char>(ch));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      encoded += buf;
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace zcloud
