// The print spooler as the printing code sees it: printers, their per-user settings and
// forms, and job submission. One backend per file (CUPS, in memory); the printing logic knows
// only this interface. Every call may block: callers keep them off the user-interface thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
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

// How a job ended, with the printer's own words when it could not print (the queue's state
// message: "The printer may not exist or is unavailable at this time.").
struct SubmitResult {
  SubmitStatus status = SubmitStatus::Ok;
  QString words;
};

// Whether a queue can take a job now on paper of a given size: Unknown when the spooler cannot
// tell (a queue that states no sizes); Unavailable for a stopped or refusing queue or one that
// cannot be reached; NoSuchPaper when the queue lists its sizes and none fits, nor a custom one.
enum class QueueState { Ready, Unavailable, NoSuchPaper, Unknown };

// Ready: `media` is the queue's own name for the paper: a size it lists that fits (within a
// millimetre), or else a custom size where the queue takes them.
struct QueuePaper {
  QueueState state = QueueState::Unknown;
  QString media;
};

using Deadline = std::chrono::steady_clock::time_point;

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

  // True where each job carries its own paper (CUPS): no user settings are changed for a job.
  virtual bool paper_per_job() const = 0;
  virtual QueuePaper queue_paper(const QString& printer, double width_mm, double height_mm) = 0;
  // The options a job sent to the printer carries by default: the user's own for the
  // destination (the spooler applies the queue's defaults to everything they leave out).
  virtual Settings destination_options(const QString& printer) = 0;

  // Sends a PDF document to the printer as one job with the given job options and follows the
  // job until it has printed, failed, the printer is found out of reach or `deadline` has passed
  // (then it is cancelled).
  virtual SubmitResult submit_pdf(const QString& printer, const QString& title, const QByteArray& pdf,
                                  const Settings& options, Deadline deadline) = 0;
};

using SpoolerPtr = std::shared_ptr<Spooler>;

}  // namespace zuv::platform::spooler
