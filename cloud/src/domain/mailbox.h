// E-mails the service sends (verification and reset links). There is no mail relay here. In test
// mode messages are kept in memory for the test controls; otherwise each one is written as a file
// (mode 0600) to the data folder's outbox/ and its link is told on the error stream, so that the
// person at this computer can open it.
#pragma once
#include <cstdio>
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
  // keepInMemory: test mode. outboxDir empty: no files (no data folder).
  Mailbox(bool keepInMemory, std::string outboxDir, std::FILE* log = stderr)
      : keep_(keepInMemory), outbox_(std::move(outboxDir)), log_(log) {}

  void send(MailMessage m);
  nlohmann::json messagesFor(const std::string& email) const;
  void clear();

  // The message as a person reads it: headers, then the text with the link.
  static std::string render(const MailMessage& m);

 private:
  void writeFile(const MailMessage& m);

  bool keep_;
  std::string outbox_;
  std::FILE* log_;
  mutable std::mutex mutex_;
  std::vector<MailMessage> messages_;
};

}  // namespace zcloud
