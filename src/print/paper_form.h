// The paper form of a silent job: a user form of the job's size on the printer, selected in
// the user's settings for that printer while the job runs; the guard puts the user's previous
// settings back when it is dropped. Best effort: nothing here can stop a print.
#pragma once

#include "platform/spooler/spooler.h"

#include <optional>

namespace zuv::print {

namespace spooler = zuv::platform::spooler;

inline const QString PAPER_FORM_NAME = QStringLiteral("Zuvarento Talao");

class PaperFormGuard {
 public:
  PaperFormGuard() = default;  // inactive: dropping it does nothing
  PaperFormGuard(spooler::SpoolerPtr sp, QString printer, std::optional<spooler::Settings> saved, bool changed);
  PaperFormGuard(PaperFormGuard&& other) noexcept;
  PaperFormGuard& operator=(PaperFormGuard&& other) noexcept;
  PaperFormGuard(const PaperFormGuard&) = delete;
  PaperFormGuard& operator=(const PaperFormGuard&) = delete;
  ~PaperFormGuard();

  const QString& printer_name() const { return printer_; }
  const std::optional<spooler::Settings>& saved() const { return saved_; }
  bool changed() const { return changed_; }

  // restore_printer_defaults now; the guard is inactive afterwards.
  void release();

 private:
  spooler::SpoolerPtr spooler_;
  QString printer_;
  std::optional<spooler::Settings> saved_;
  bool changed_ = false;
};

// Tenths of a millimetre, rounded half away from zero; absent outside 1..32767 or NaN.
std::optional<long> paper_tenths(double mm);
long paper_thousandths(double mm);

// The printer's current settings with the job's paper selected, upright.
spooler::Settings job_paper_settings(spooler::Settings current, long width_tenths, long height_tenths);
// "Custom.80x123.4mm" from tenths of a millimetre.
QString custom_media_name(long width_tenths, long height_tenths);

PaperFormGuard ensure_paper_form(const spooler::SpoolerPtr& sp, const std::optional<QString>& printer, double width_mm,
                                 double height_mm);

void restore_printer_defaults(spooler::Spooler& sp, const QString& printer,
                              const std::optional<spooler::Settings>& saved);

}  // namespace zuv::print
