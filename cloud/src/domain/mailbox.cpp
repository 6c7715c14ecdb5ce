#include "domain/mailbox.h"

#include <algorithm>
#include <cctype>

namespace zcloud {

static std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void Mailbox::send(MailMessage m) {
  std::lock_guard lk(mutex_);
  messages_.push_back(std::move(m));
}

nlohmann::json Mailbox::messagesFor(const std::string& email) const {
  std::lock_guard lk(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& m : messages_)
    if (lower(m.to) == lower(email))
      out.push_back({{"to", m.to}, {"kind", m.kind}, {"code", m.code}, {"link", m.link}, {"at", m.at}});
  return out;
}

void Mailbox::clear() {
  std::lock_guard lk(mutex_);
  messages_.clear();
}

}  // namespace zcloud
