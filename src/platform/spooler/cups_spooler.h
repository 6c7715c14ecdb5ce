// The spooler on CUPS (libcups): destinations of the server that CUPS_SERVER or the client
// configuration names, and the user's own options in $HOME/.cups/lpoptions, which it reads and
// never writes: each job carries the user's options and its own paper.
#pragma once

#include "platform/spooler/spooler.h"

#include <chrono>
#include <map>
#include <mutex>

namespace zuv::platform::spooler {

class CupsSpooler : public Spooler {
 public:
  // Every call to the server gives up after `timeout` (connecting, and each wait for an answer).
  explicit CupsSpooler(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~CupsSpooler() override;

  std::optional<std::vector<QString>> enumerate_printers() override;
  std::optional<QString> default_printer() override;
  std::optional<Handle> open_printer(const QString& name) override;
  bool close_printer(Handle printer) override;
  std::optional<PrinterInfo> printer_info(Handle printer) override;
  UserSettingsRead user_settings(Handle printer) override;
  bool set_user_settings(Handle printer, const std::optional<Settings>& settings) override;
  bool set_form(Handle printer, const Form& form) override;
  bool add_form(Handle printer, const Form& form) override;
  std::optional<Settings> driver_settings(Handle printer) override;
  bool paper_per_job() const override;
  QueuePaper queue_paper(const QString& printer, double width_mm, double height_mm) override;
  Settings destination_options(const QString& printer) override;
  SubmitResult submit_pdf(const QString& printer, const QString& title, const QByteArray& pdf, const Settings& options,
                          Deadline deadline) override;

  // The paper a queue that lists `media` (its media-supported keywords) gives a job of that
  // size, in hundredths of a millimetre.
  static QueuePaper paper_from_media(const std::vector<QByteArray>& media, double width_mm, double height_mm);
  // The printer's own words when its state says it cannot be reached or cannot go on; empty
  // while it may still print.
  static QString out_of_reach(const QString& message, const std::vector<QByteArray>& reasons);

  // The user's options file (HOME read at each call, so tests can move it).
  static QString lpoptions_path();

 private:
  struct Open {
    QString name;
    QString driver;
    QString port;
  };
  std::optional<Open> find(Handle printer);

  // What a queue says of itself (driver, device, address, paper list), read once for a printer
  // and again when another is asked or a call to it fails; its state is read at every job.
  struct Facts {
    QString name;
    QString driver;
    QString port;
    QByteArray uri;
    bool lists_media = false;
    std::vector<QByteArray> media;
  };
  std::optional<Facts> facts(const QString& name);
  void forget(const QString& name);

  std::mutex facts_mutex_;
  std::optional<Facts> facts_;

  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::map<Handle, Open> open_;
  Handle next_ = 1;
};

}  // namespace zuv::platform::spooler
