// The print spooler as the printing code sees it: printers, their per-user settings and
// forms, and job submission. One backend per file (CUPS, in memory); the printing logic knows
// only this interface. Every call may block: callers keep them off the user-interface thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zuv::platform::spooler {

// Ordered option pairs ("media" -> "Custom.80x120mm"): the settings record of a printer.
using Settings = std::vector<std::pair<QString, QString>>;

// A user form: its size in thousandths of a millimetre; the whole sheet is printable.
struct Form {
  QString name;
  long width_um = 0;
  long height_um = 0;
};

struct PrinterInfo {
  QString driver;  // CUPS: printer-make-and-model
  QString port;    // CUPS: device-uri
};

// What the user's own settings read gives: absent is a failed read, an inner absent is
// "the user has no settings of their own for this printer".
using UserSettingsRead = std::optional<std::optional<Settings>>;

enum class SubmitStatus { Ok, PrinterUnavailable, Failed };

using Handle = long;

class Spooler {
 public:
  virtual ~Spooler() = default;

  // Printer names in the spooler's order; names may repeat or be empty (callers filter).
  virtual std::optional<std::vector<QString>> enumerate_printers() = 0;
  virtual std::optional<QString> default_printer() = 0;

  virtual std::optional<Handle> open_printer(const QString& name) = 0;
  virtual bool close_printer(Handle printer) = 0;
  virtual std::optional<PrinterInfo> printer_info(Handle printer) = 0;

  virtual UserSettingsRead user_settings(Handle printer) = 0;
  // Absent settings remove the user's own settings for the printer.
  virtual bool set_user_settings(Handle printer, const std::optional<Settings>& settings) = 0;

  // set_form fails when no form of that name exists yet.
  virtual bool set_form(Handle printer, const Form& form) = 0;
  virtual bool add_form(Handle printer, const Form& form) = 0;
  // The printer's current settings as the driver reports them.
  virtual std::optional<Settings> driver_settings(Handle printer) = 0;

  // Sends a PDF document to the printer as one job with the given job options.
  virtual SubmitStatus submit_pdf(const QString& printer, const QString& title, const QByteArray& pdf,
                                  const Settings& options) = 0;
};

using SpoolerPtr = std::shared_ptr<Spooler>;

}  // namespace zuv::platform::spooler
