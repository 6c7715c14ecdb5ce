/*
 * Selects paper of the job's size on a printer for the length of a silent job and undoes the
 * change afterwards. ensure_paper_form checks the size, opens the printer, joins or starts the
 * session for that spooler and printer, and returns a guard that stands for one count in it.
 * Releasing guards counts the session down, and the last one restores the saved settings if a job
 * of the session changed them. One mutex covers the session map and stays held across the settings
 * calls, so saving, changing and restoring cannot interleave.
 */
#include "print/paper_form.h"

#include <cmath>
#include <map>
#include <mutex>

namespace zuv::print {

namespace {

// Silent jobs that overlap on one printer share one saving of the user's settings: the first
// job saves them, the last one to end puts them back. Each job saving for itself would let a
// later job save the earlier job's paper as "previous" and leave it on the printer for good.
struct Session {
  int jobs = 0;
  std::optional<spooler::Settings> saved;
  bool changed = false;
};
using SessionKey = std::pair<const spooler::Spooler*, QString>;

std::mutex& sessions_mutex() {
  static std::mutex m;
  return m;
}
std::map<SessionKey, Session>& sessions() {
  static std::map<SessionKey, Session> s;
  return s;
}

}  // namespace

PaperFormGuard::PaperFormGuard(spooler::SpoolerPtr sp, QString printer, std::optional<spooler::Settings> saved,
                               bool changed)
    : spooler_(std::move(sp)),
      printer_(std::move(printer)),
      saved_(std::move(saved)),
      changed_(changed && !printer_.isEmpty()) {}

PaperFormGuard::PaperFormGuard(PaperFormGuard&& other) noexcept { *this = std::move(other); }

PaperFormGuard& PaperFormGuard::operator=(PaperFormGuard&& other) noexcept {
  if (this != &other) {
    // The guard held so far is counted out first; overwriting its fields would leave its session
    // open for good.
    release();
    spooler_ = std::move(other.spooler_);
    printer_ = std::move(other.printer_);
    saved_ = std::move(other.saved_);
    changed_ = std::exchange(other.changed_, false);
    other.printer_.clear();
    other.saved_.reset();
  }
  return *this;
}

PaperFormGuard::~PaperFormGuard() { release(); }

// Clearing spooler_ at the end makes a second call, or the destructor after an explicit release,
// return at the first test, so one job is never counted out twice.
void PaperFormGuard::release() {
  if (!spooler_ || printer_.isEmpty()) return;
  std::lock_guard lock(sessions_mutex());
  auto it = sessions().find({spooler_.get(), printer_});
  if (it != sessions().end() && --it->second.jobs <= 0) {
    // The session's flag decides, not this guard's: the last job to end may have changed nothing
    // while an earlier one did.
    if (it->second.changed) restore_printer_defaults(*spooler_, printer_, it->second.saved);
    sessions().erase(it);
  }
  spooler_.reset();
  changed_ = false;
}

std::optional<long> paper_tenths(double mm) {
  double t = std::round(mm * 10);
  // Checked while still a double, because casting NaN or an oversized value to long is undefined.
  if (std::isnan(t) || t < 1 || t > 32767) return std::nullopt;
  return long(t);
}

// Has no range check of its own; ensure_paper_form calls it only after paper_tenths has accepted
// the same sizes.
long paper_thousandths(double mm) { return std::lround(mm * 1000); }

QString custom_media_name(long width_tenths, long height_tenths) {
  auto mm = [](long tenths) {
    return tenths % 10 == 0 ? QString::number(tenths / 10) : QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
  };
  return QStringLiteral("Custom.%1x%2mm").arg(mm(width_tenths), mm(height_tenths));
}

spooler::Settings job_paper_settings(spooler::Settings current, long width_tenths, long height_tenths) {
  const QString media = custom_media_name(width_tenths, height_tenths);
  auto put = [&](const QString& key, const QString& value) {
    // A key already there in any letter case is overwritten in place, so no second entry for it is
    // added.
    for (auto& [k, v] : current)
      if (k.compare(key, Qt::CaseInsensitive) == 0) {
        v = value;
        return;
      }
    current.emplace_back(key, value);
  };
  put(QStringLiteral("orientation-requested"), QStringLiteral("3"));  // portrait
  put(QStringLiteral("media"), media);
  put(QStringLiteral("PageSize"), media);
  return current;
}

PaperFormGuard ensure_paper_form(const spooler::SpoolerPtr& sp, const std::optional<QString>& printer, double width_mm,
                                 double height_mm) {
  if (!printer || printer->trimmed().isEmpty()) return {};
  const auto w = paper_tenths(width_mm);
  const auto h = paper_tenths(height_mm);
  if (!w || !h) return {};
  const auto handle = sp->open_printer(*printer);
  if (!handle) return {};
  // Held across the settings calls so that a job starting beside this one sees its session
  // (opening, which may wait on a remote server, stays outside).
  std::lock_guard lock(sessions_mutex());

  Session& session = sessions()[{sp.get(), *printer}];
  // Later jobs find the count above zero and keep the first job's copy. A failed or empty reading
  // leaves saved absent.
  if (session.jobs == 0) {
    session.saved.reset();
    session.changed = false;
    if (auto read = sp->user_settings(*handle); read && *read && !(*read)->empty()) session.saved = **read;
  }

  bool changed = false;
  const spooler::Form form{PAPER_FORM_NAME, paper_thousandths(width_mm), paper_thousandths(height_mm)};
  if (sp->set_form(*handle, form) || sp->add_form(*handle, form)) {
    if (auto current = sp->driver_settings(*handle))
      changed = sp->set_user_settings(*handle, job_paper_settings(*current, *w, *h));
  }
  sp->close_printer(*handle);
  // Counted even when nothing was changed, because the guard's release subtracts one either way.
  ++session.jobs;
  session.changed = session.changed || changed;
  return PaperFormGuard(sp, *printer, session.saved, changed);
}

void restore_printer_defaults(spooler::Spooler& sp, const QString& printer,
                              const std::optional<spooler::Settings>& saved) {
  const auto handle = sp.open_printer(printer);
  if (!handle) return;
  sp.set_user_settings(*handle, saved);
  sp.close_printer(*handle);
}

}  // namespace zuv::print
