/*
 * Reads the caller and the request for the route handlers, and shapes their answers, download
 * headers and activity entries. logs returns a closure that a route keeps and that runs later on
 * the finished reply, using recordText to find the record's name. No state is kept between calls.
 */
#include <cctype>
#include <cstdio>

#include "routes/routes.h"

namespace zcloud {

std::optional<std::string> baseUpdatedAt(const Ctx& ctx) {
  if (!ctx.req.has_header("X-Base-Updated-At")) return std::nullopt;
  return ctx.header("X-Base-Updated-At");
}

Reply createdReply(const Created& c) {
  Reply out{c.replayed ? 200 : 201, {{"item", c.item}}};
  out.again = c.replayed;
  return out;
}

std::string personName(const Caller& c) {
  if (!c.access.name.empty()) return c.access.name;
  if (!c.user.name.empty()) return c.user.name;
  return c.user.email;
}

std::string recordText(const Ctx& ctx, const Reply& out, const char* field) {
  auto text = [&](const nlohmann::json& j) -> std::string {
    if (!j.is_object()) return "";
    auto it = j.find(field);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (auto t = text(ctx.body); !t.empty()) return t;
  if (auto t = text(out.body); !t.empty()) return t;
  // Keys come in alphabetical order, and the first object with a non-empty text wins.
  if (out.body.is_object())
    for (const auto& [key, value] : out.body.items())
      if (auto t = text(value); !t.empty()) return t;
  return "";
}

ActivityFn logs(const char* kind, const char* action, std::string summary, const char* field, const char* amountField) {
  // kind, action and the field names are kept as bare pointers, so they must outlive the route, as
  // string literals do.
  return [kind, action, summary = std::move(summary), field,
          amountField](const Ctx& ctx, const Reply& out) -> std::optional<ActivityNote> {
    ActivityNote n;
    n.kind = kind;
    n.action = action;
    n.summary = summary;
    if (field)
      if (const std::string name = recordText(ctx, out, field); !name.empty()) n.summary += " " + name;
    // The first object holding a number counts: {"item":{"total":12.5}} gives 12.5.
    if (amountField && out.body.is_object())
      for (const auto& [key, value] : out.body.items())
        if (value.is_object() && value.contains(amountField) && value[amountField].is_number()) {
          n.amount = value[amountField].get<double>();
          break;
        }
    return n;
  };
}

std::string attachmentDisposition(const std::string& name) {
  std::string ascii, encoded;
  // Works byte by byte: "é" is C3 A9 in UTF-8, so it gives "__" in filename and "%C3%A9" in
  // filename*.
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
