// A spooler held in memory, for tests: printers with their settings and forms, a call log,
// and failures injected per operation. Thread-safe.
#pragma once

#include "platform/spooler/spooler.h"

#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace zuv::platform::spooler {

enum class Op {
  Enumerate,
  Default,
  Open,
  Close,
  Info,
  ReadUser,
  WriteUser,
  SetForm,
  AddForm,
  DriverSettings,
  QueueState,
  Submit
};

class MemorySpooler : public Spooler {
 public:
  struct Printer {
    QString driver;
    QString port;
    std::optional<Settings> user;        // the user's own settings
    std::optional<Settings> driver_now;  // what the driver reports; absent: it reports nothing
    std::map<QString, Form> forms;
    QueueState state = QueueState::Ready;
    SubmitStatus job_ends = SubmitStatus::Ok;  // how a submitted job ends
    QString media;                             // the queue's name for any paper asked; empty: none
    QString words;                             // the printer's own words when a job fails
  };
  struct Job {
    QString printer;
    QString title;
    QByteArray pdf;
    Settings options;
    Deadline deadline;
  };

  void add_printer(const QString& name, Printer printer);
  void remove_printer(const QString& name);
  void set_default(std::optional<QString> name);
  // Names enumerated as given (also empty or repeated ones); unset: the printers' names.
  void set_enumerated(std::optional<std::vector<QString>> names);
  void fail(Op op, bool failing = true);
  void set_paper_per_job(bool per_job);
  // Runs once, inside the next call of that operation (removing a printer mid-job, ...).
  void on_next(Op op, std::function<void()> action);

  std::optional<Printer> printer(const QString& name) const;
  std::vector<Job> jobs() const;
  // "open Caixa", "set_form Caixa", "write_user Caixa", ... in call order.
  QStringList calls() const;
  int open_handles() const;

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

 private:
  // Logs the call, runs a pending action and answers whether the operation is failing.
  bool enter(Op op, const QString& entry, std::unique_lock<std::mutex>& lock);
  Printer* by_handle(Handle h);

  mutable std::mutex mutex_;
  std::map<QString, Printer> printers_;
  std::optional<QString> default_;
  std::optional<std::vector<QString>> enumerated_;
  std::set<Op> failing_;
  std::map<Op, std::function<void()>> next_;
  std::map<Handle, QString> handles_;
  Handle next_handle_ = 1;
  bool paper_per_job_ = false;
  QStringList calls_;
  std::vector<Job> jobs_;
};

}  // namespace zuv::platform::spooler
