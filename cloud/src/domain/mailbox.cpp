/*
 * Takes each message one of two ways, fixed at construction: kept in memory, where messagesFor
 * finds it, or written to the outbox and then told on the log. A file that cannot be written adds
 * a log line but does not stop the line with the link. One mutex guards the kept messages and is
 * held through the file write and the logging, so concurrent sends do not mix.
 */
#include "domain/mailbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>

#include "core/crypto.h"
#include "core/text.h"

namespace zcloud {

static std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of accented letters can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Control bytes never reach the error stream as they are: a line break would forge a log line.
static const char* subjectOf(const std::string& kind) {
  // A kind other than "resetPassword" gets the confirmation subject, and render picks its text by
  // the same test.
  return kind == "resetPassword" ? "Redefinir a palavra-passe do Zuvarento" : "Confirme o seu email no Zuvarento";
}

std::string Mailbox::render(const MailMessage& m) {
  const bool reset = m.kind == "resetPassword";
  return "To: " + m.to + "\r\nSubject: " + subjectOf(m.kind) + "\r\nDate: " + m.at +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
         (reset ? "Para escolher uma nova palavra-passe, abra este endereço no navegador:\r\n"
                : "Para confirmar o seu email, abra este endereço no navegador:\r\n") +
         m.link + "\r\n\r\n" +
         (reset ? "Se não pediu uma nova palavra-passe, ignore esta mensagem.\r\n"
                : "Se não criou uma conta no Zuvarento, ignore esta mensagem.\r\n");
}

void Mailbox::writeFile(const MailMessage& m) {
  // An outbox that is already there is the normal case after the first message, so EEXIST goes on
  // to the write.
  if (::mkdir(outbox_.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(log_, "mensagem para %s não foi escrita em %s\n", escapeForLog(m.to).c_str(), outbox_.c_str());
    return;
  }
  // Time first, so the folder lists the messages in the order they were sent.
  std::string stamp = m.at;
  for (char& c : stamp)
    if (c == ':') c = '-';
  const std::string path = outbox_ + "/" + stamp + "-" + m.kind + "-" + randomHex(4) + ".eml";
  // O_EXCL makes a name clash fail instead of overwriting an earlier message; the random part of
  // the name keeps clashes rare.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const std::string text = render(m);
  // A short write counts as a failure too, not just an error return.
  const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  if (!ok) std::fprintf(log_, "mensagem para %s não foi escrita em %s\n", escapeForLog(m.to).c_str(), path.c_str());
}

void Mailbox::send(MailMessage m) {
  std::lock_guard lk(mutex_);
  if (keep_) {
    messages_.push_back(std::move(m));
    return;
  }
  if (!outbox_.empty()) writeFile(m);
  std::fprintf(log_, "mensagem para %s (%s): %s\n", escapeForLog(m.to).c_str(), subjectOf(m.kind),
               escapeForLog(m.link).c_str());
  std::fflush(log_);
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
