#include "platform/spooler/cups_spooler.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cups/cups.h>

namespace zuv::platform::spooler {

namespace {

// Every process's writes of the options file go through this lock; other programs that
// rewrite the file (lpoptions) are not ordered against it.
std::mutex& lpoptions_mutex() {
  static std::mutex m;
  return m;
}

struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

DestPtr named_dest(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  return DestPtr(cupsGetNamedDest(CUPS_HTTP_DEFAULT, utf8.constData(), nullptr));
}

QString dest_option(const cups_dest_t* dest, const char* key) {
  const char* v = cupsGetOption(key, dest->num_options, dest->options);
  return v ? QString::fromUtf8(v) : QString();
}

// In the file's order: cupsParseOptions sorts, so each option is cut out first and read on
// its own, with CUPS's own rules for quotes and escapes.
Settings parse_options(const QByteArray& text) {
  std::vector<QByteArray> tokens;
  QByteArray token;
  char quote = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      token += c;
      token += text[++i];
    } else if (quote) {
      token += c;
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      token += c;
      quote = c;
    } else if (c == ' ' || c == '\t') {
      if (!token.isEmpty()) tokens.push_back(std::exchange(token, {}));
    } else {
      token += c;
    }
  }
  if (!token.isEmpty()) tokens.push_back(token);

  Settings out;
  for (const QByteArray& t : tokens) {
    cups_option_t* options = nullptr;
    int n = cupsParseOptions(t.constData(), 0, &options);
    for (int i = 0; i < n; ++i)
      out.emplace_back(QString::fromUtf8(options[i].name), QString::fromUtf8(options[i].value));
    cupsFreeOptions(n, options);
  }
  return out;
}

QByteArray encode_value(const QString& value) {
  QByteArray v = value.toUtf8();
  bool plain = !v.isEmpty();
  for (char c : v)
    if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\' || c == ',') plain = false;
  if (plain) return v;
  QByteArray q = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + '"';
}

// One line of the options file: "Dest name opts" or "Default name opts".
struct Line {
  QByteArray keyword;  // empty: a line that is not a destination line, kept as it is
  QByteArray name;
  QByteArray rest;
  QByteArray raw;
};

std::vector<Line> read_lines(const QString& path) {
  std::vector<Line> lines;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return lines;
  for (QByteArray raw : f.readAll().split('\n')) {
    if (raw.endsWith('\r')) raw.chop(1);
    Line line{{}, {}, {}, raw};
    QByteArray t = raw.trimmed();
    int sp = t.indexOf(' ');
    QByteArray kw = (sp < 0 ? t : t.left(sp)).toLower();
    if (kw == "dest" || kw == "default") {
      QByteArray after = sp < 0 ? QByteArray() : t.mid(sp + 1).trimmed();
      int sp2 = after.indexOf(' ');
      line.keyword = kw == "dest" ? "Dest" : "Default";
      line.name = sp2 < 0 ? after : after.left(sp2);
      line.rest = sp2 < 0 ? QByteArray() : after.mid(sp2 + 1);
    }
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().raw.isEmpty()) lines.pop_back();
  return lines;
}

bool same_dest(const QByteArray& a, const QString& name) {
  // CUPS queue names ignore case; an instance ("name/copy") is another entry.
  return QString::fromUtf8(a).compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace

CupsSpooler::~CupsSpooler() = default;

QString CupsSpooler::lpoptions_path() {
  return QDir::cleanPath(QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.cups/lpoptions"));
}

std::optional<std::vector<QString>> CupsSpooler::enumerate_printers() {
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  if (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
  std::vector<QString> names;
  for (int i = 0; i < n; ++i)
    if (!dests[i].instance) names.push_back(QString::fromUtf8(dests[i].name));
  cupsFreeDests(n, dests);
  return names;
}

std::optional<QString> CupsSpooler::default_printer() {
  DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
  if (!dest || !dest->name) return std::nullopt;
  return QString::fromUtf8(dest->name);
}

std::optional<Handle> CupsSpooler::open_printer(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  DestPtr dest = named_dest(name);
  if (!dest) return std::nullopt;
  Open open{name, dest_option(dest.get(), "printer-make-and-model"), dest_option(dest.get(), "device-uri")};
  std::lock_guard lock(mutex_);
  Handle h = next_++;
  open_[h] = std::move(open);
  return h;
}

bool CupsSpooler::close_printer(Handle printer) {
  std::lock_guard lock(mutex_);
  return open_.erase(printer) == 1;
}

std::optional<CupsSpooler::Open> CupsSpooler::find(Handle printer) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(printer);
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

std::optional<PrinterInfo> CupsSpooler::printer_info(Handle printer) {
  auto open = find(printer);
  if (!open) return std::nullopt;
  return PrinterInfo{open->driver, open->port};
}

UserSettingsRead CupsSpooler::user_settings(Handle printer) {
  auto open = find(printer);
  if (!open) return std::nullopt;
  std::lock_guard lock(lpoptions_mutex());
  for (const Line& line : read_lines(lpoptions_path())) {
    if (line.keyword.isEmpty() || !same_dest(line.name, open->name)) continue;
    Settings s = parse_options(line.rest);
    if (s.empty()) return std::optional<Settings>();
    return std::optional<Settings>(std::move(s));
  }
  return std::optional<Settings>();
}

bool CupsSpooler::set_user_settings(Handle printer, const std::optional<Settings>& settings) {
  auto open = find(printer);
  if (!open) return false;
  std::lock_guard lock(lpoptions_mutex());
  const QString path = lpoptions_path();
  std::vector<Line> lines = read_lines(path);

  QByteArray opts;
  if (settings)
    for (const auto& [k, v] : *settings) opts += ' ' + k.toUtf8() + '=' + encode_value(v);

  bool placed = false;
  std::vector<QByteArray> out;
  for (const Line& line : lines) {
    if (line.keyword.isEmpty() || !same_dest(line.name, open->name)) {
      out.push_back(line.raw);
      continue;
    }
    if (placed) continue;
    placed = true;
    // The Default line also carries the user's default printer: it stays, options or not.
    if (line.keyword == "Default")
      out.push_back("Default " + line.name + opts);
    else if (settings)
      out.push_back("Dest " + line.name + opts);
  }
  if (!placed && settings) out.push_back("Dest " + open->name.toUtf8() + opts);

  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  for (const QByteArray& l : out) f.write(l + '\n');
  return f.commit();
}

// A CUPS queue keeps no table of forms: a custom size is named per job or per option
// ("Custom.80x120mm"), so a form is defined as soon as the queue exists.
bool CupsSpooler::set_form(Handle printer, const Form&) { return find(printer).has_value(); }

bool CupsSpooler::add_form(Handle printer, const Form&) { return find(printer).has_value(); }

// The queue's own defaults live on the server; the settings a user selects are the options
// of the user's entry, so those are the current settings.
std::optional<Settings> CupsSpooler::driver_settings(Handle printer) {
  auto read = user_settings(printer);
  if (!read) return std::nullopt;
  return read->value_or(Settings{});
}

SubmitStatus CupsSpooler::submit_pdf(const QString& printer, const QString& title, const QByteArray& pdf,
                                     const Settings& options) {
  if (printer.isEmpty() || !named_dest(printer)) return SubmitStatus::PrinterUnavailable;
  const QByteArray name = printer.toUtf8();
  const QByteArray job_title = title.toUtf8();

  cups_option_t* opts = nullptr;
  int n = 0;
  for (const auto& [k, v] : options) n = cupsAddOption(k.toUtf8().constData(), v.toUtf8().constData(), n, &opts);
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), job_title.constData(), n, opts);
  cupsFreeOptions(n, opts);
  if (job == 0) {
    ipp_status_t st = cupsLastError();
    return st == IPP_STATUS_ERROR_NOT_FOUND || st == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS
               ? SubmitStatus::PrinterUnavailable
               : SubmitStatus::Failed;
  }
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, job_title.constData(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return SubmitStatus::Failed;
  }
  bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData(), size_t(pdf.size())) == HTTP_STATUS_CONTINUE;
  ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
  if (!written || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return SubmitStatus::Failed;
  }
  return SubmitStatus::Ok;
}

}  // namespace zuv::platform::spooler
