// E-mails the service sends (verification and reset codes). There is no mail relay here: messages
// are kept in memory, and the test controls read them.
#pragma once
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zcloud {

struct MailMessage {
  std::string to, kind, code, link, at;
};

class Mailbox {
 public:
  void send(MailMessage m);
  nlohmann::json messagesFor(const std::string& email) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<MailMessage> messages_;
};

}  // namespace zcloud
