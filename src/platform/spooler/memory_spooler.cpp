/*
 * Answers printer calls from maps held in memory, so the printing logic can be run without a real
 * queue. A test first sets up printers, failures and one-time actions, then the code under test
 * makes its calls, and the test reads back the log, jobs and open handles. Calls that have an Op
 * go through enter(), which logs them, runs a waiting action and reports an injected failure
 * before the call touches any printer. Handles map to names, not to printers, so a printer can
 * vanish while it is open. One mutex guards all of this state.
 */
#include "platform/spooler/memory_spooler.h"

namespace zuv::platform::spooler {

void MemorySpooler::add_printer(const QString& name, Printer printer) {
  std::lock_guard lock(mutex_);
  // Replaces a printer of the same name whole; handles already open on that name then see the new
  // one.
  printers_[name] = std::move(printer);
}

void MemorySpooler::remove_printer(const QString& name) {
  std::lock_guard lock(mutex_);
  // Open handles on the name stay in handles_ and still count as open; by_handle() finds no
  // printer for them until the name is added again.
  printers_.erase(name);
}

void MemorySpooler::set_default(std::optional<QString> name) {
  std::lock_guard lock(mutex_);
  default_ = std::move(name);
}

void MemorySpooler::set_enumerated(std::optional<std::vector<QString>> names) {
  std::lock_guard lock(mutex_);
  // An empty list differs from an unset one: it enumerates no printers, while unset falls back to
  // the names in printers_.
  enumerated_ = std::move(names);
}

void MemorySpooler::fail(Op op, bool failing) {
  std::lock_guard lock(mutex_);
  // The failure lasts for every later call of the operation until fail(op, false) takes it away.
  if (failing)
    failing_.insert(op);
  else
    failing_.erase(op);
}

void MemorySpooler::on_next(Op op, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  // One action waits per operation; a second one set before the first has run replaces it.
  next_[op] = std::move(action);
}

std::optional<MemorySpooler::Printer> MemorySpooler::printer(const QString& name) const {
  std::lock_guard lock(mutex_);
  auto it = printers_.find(name);
  if (it == printers_.end()) return std::nullopt;
  return it->second;
}

std::vector<MemorySpooler::Job> MemorySpooler::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

QStringList MemorySpooler::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int MemorySpooler::open_handles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handles_.size());
}

bool MemorySpooler::enter(Op op, const QString& entry, std::unique_lock<std::mutex>& lock) {
  // Logged before the action and the failure check, so failed calls appear in calls() too.
  calls_ << entry;
  auto it = next_.find(op);
  if (it != next_.end()) {
    auto action = std::move(it->second);
    // Taken out before it runs, so it runs once and may itself set a new action for the same
    // operation.
    next_.erase(it);
    lock.unlock();  // the action may call back into the spooler
    action();
    lock.lock();
  }
  // Read after the action, so an action that calls fail() for this operation already fails the
  // current call. As the lock was released meanwhile, callers look up printers only after enter()
  // returns.
  return failing_.count(op) != 0;
}

// Null for an unknown or closed handle and for a printer removed since it was opened. The pointer
// is good only while the mutex is held.
MemorySpooler::Printer* MemorySpooler::by_handle(Handle h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return nullptr;
  auto p = printers_.find(it->second);
  return p == printers_.end() ? nullptr : &p->second;
}

namespace {
QString handle_name(const std::map<Handle, QString>& handles, Handle h) {
  auto it = handles.find(h);
  // An unknown handle is logged as "?", so a second close of the same handle reads "close ?".
  return it == handles.end() ? QStringLiteral("?") : it->second;
}
}  // namespace

std::optional<std::vector<QString>> MemorySpooler::enumerate_printers() {
  std::unique_lock lock(mutex_);
  if (enter(Op::Enumerate, QStringLiteral("enumerate"), lock)) return std::nullopt;
  if (enumerated_) return enumerated_;
  std::vector<QString> names;
  // The map gives the names sorted, not in the order they were added.
  for (const auto& [name, _] : printers_) names.push_back(name);
  return names;
}

std::optional<QString> MemorySpooler::default_printer() {
  std::unique_lock lock(mutex_);
  if (enter(Op::Default, QStringLiteral("default"), lock)) return std::nullopt;
  // Not checked against printers_: the default may name a printer that does not exist.
  return default_;
}

std::optional<Handle> MemorySpooler::open_printer(const QString& name) {
  std::unique_lock lock(mutex_);
  if (enter(Op::Open, QStringLiteral("open ") + name, lock)) return std::nullopt;
  if (!printers_.count(name)) return std::nullopt;
  // Numbers start at 1 and are not reused; opening one name twice gives 1 and 2, which must both
  // be closed.
  Handle h = next_handle_++;
  handles_[h] = name;
  return h;
}

bool MemorySpooler::close_printer(Handle printer) {
  std::unique_lock lock(mutex_);
  bool failing = enter(Op::Close, QStringLiteral("close ") + handle_name(handles_, printer), lock);
  // A failed close still releases the handle, as the real spoolers do.
  return handles_.erase(printer) == 1 && !failing;
}

std::optional<PrinterInfo> MemorySpooler::printer_info(Handle printer) {
  std::unique_lock lock(mutex_);
  if (enter(Op::Info, QStringLiteral("info ") + handle_name(handles_, printer), lock)) return std::nullopt;
  auto* p = by_handle(printer);
  if (!p) return std::nullopt;
  return PrinterInfo{p->driver, p->port};
}

UserSettingsRead MemorySpooler::user_settings(Handle printer) {
  std::unique_lock lock(mutex_);
  if (enter(Op::ReadUser, QStringLiteral("read_user ") + handle_name(handles_, printer), lock)) return std::nullopt;
  auto* p = by_handle(printer);
  if (!p) return std::nullopt;
  // Wrapped in an outer optional: a printer without user settings gives a present outer value with
  // an absent inner one, distinct from the failed reads above.
  return p->user;
}

bool MemorySpooler::set_user_settings(Handle printer, const std::optional<Settings>& settings) {
  std::unique_lock lock(mutex_);
  if (enter(Op::WriteUser, QStringLiteral("write_user ") + handle_name(handles_, printer), lock)) return false;
  auto* p = by_handle(printer);
  if (!p) return false;
  p->user = settings;
  return true;
}

bool MemorySpooler::set_form(Handle printer, const Form& form) {
  std::unique_lock lock(mutex_);
  if (enter(Op::SetForm, QStringLiteral("set_form ") + handle_name(handles_, printer), lock)) return false;
  auto* p = by_handle(printer);
  // Only replaces a form that exists, where add_form() only takes a new name; a caller must try
  // one and then the other.
  if (!p || !p->forms.count(form.name)) return false;
  p->forms[form.name] = form;
  return true;
}

bool MemorySpooler::add_form(Handle printer, const Form& form) {
  std::unique_lock lock(mutex_);
  if (enter(Op::AddForm, QStringLiteral("add_form ") + handle_name(handles_, printer), lock)) return false;
  auto* p = by_handle(printer);
  if (!p || p->forms.count(form.name)) return false;
  p->forms[form.name] = form;
  return true;
}

std::optional<Settings> MemorySpooler::driver_settings(Handle printer) {
  std::unique_lock lock(mutex_);
  if (enter(Op::DriverSettings, QStringLiteral("driver_settings ") + handle_name(handles_, printer), lock))
    return std::nullopt;
  auto* p = by_handle(printer);
  if (!p) return std::nullopt;
  // Absent driver_now looks the same to the caller as a failed call.
  return p->driver_now;
}

void MemorySpooler::set_paper_per_job(bool per_job) {
  std::lock_guard lock(mutex_);
  paper_per_job_ = per_job;
}

bool MemorySpooler::paper_per_job() const {
  std::lock_guard lock(mutex_);
  return paper_per_job_;
}

// The size asked for is ignored: the state and media set on the printer decide the answer.
QueuePaper MemorySpooler::queue_paper(const QString& printer, double, double) {
  std::unique_lock lock(mutex_);
  if (enter(Op::QueueState, QStringLiteral("queue_state ") + printer, lock)) return {QueueState::Unavailable, {}};
  auto it = printers_.find(printer);
  if (it == printers_.end()) return {QueueState::Unavailable, {}};
  return {it->second.state, it->second.state == QueueState::Ready ? it->second.media : QString()};
}

// Has no Op, so it is neither logged nor able to fail; a missing printer and one without user
// settings both give an empty list.
Settings MemorySpooler::destination_options(const QString& printer) {
  std::lock_guard lock(mutex_);
  auto it = printers_.find(printer);
  return it == printers_.end() ? Settings{} : it->second.user.value_or(Settings{});
}

SubmitResult MemorySpooler::submit_pdf(const QString& printer, const QString& title, const QByteArray& pdf,
                                       const Settings& options, Deadline deadline) {
  std::unique_lock lock(mutex_);
  if (enter(Op::Submit, QStringLiteral("submit ") + printer, lock)) return {SubmitStatus::Failed, {}};
  auto it = printers_.find(printer);
  if (it == printers_.end()) return {SubmitStatus::PrinterUnavailable, {}};
  // Recorded whatever job_ends says, so a job set to end as Failed still shows in jobs(); one
  // refused by an injected failure or a missing printer does not. The deadline is only stored, not
  // waited for.
  jobs_.push_back({printer, title, pdf, options, deadline});
  return {it->second.job_ends, it->second.job_ends == SubmitStatus::Ok ? QString() : it->second.words};
}

}  // namespace zuv::platform::spooler
