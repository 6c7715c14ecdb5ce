// Read-only questions to the spooler. They change nothing and never fail: a spooler failure
// only makes the answer smaller.
#pragma once

#include "platform/spooler/spooler.h"

#include <QStringList>

#include <optional>

namespace zuv::print {

namespace spooler = zuv::platform::spooler;

// The default printer first, then the enumerated ones; no empty or repeated names.
QStringList list_printers(spooler::Spooler& sp);

std::optional<QString> default_printer(spooler::Spooler& sp);

// Where a PDF printer (its driver names "pdf") writes, read from its device address.
struct PrinterFile {
  enum class Kind {
    None,        // an ordinary printer: the job goes to its queue on the job's paper
    Path,        // "file:" with an absolute path: the job is written straight into `path`
    SpoolerFile  // a file the spooler names itself ("cups-pdf:"): the queue, but no form
  };
  Kind kind = Kind::None;
  QString path;
};

// The rule on a driver name and a device address alone.
PrinterFile classify_printer_port(const QString& driver, const QString& port);

// No name: None without asking the spooler.
PrinterFile pdf_printer_port(spooler::Spooler& sp, const std::optional<QString>& printer);

}  // namespace zuv::print
