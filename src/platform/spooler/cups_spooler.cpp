#include "platform/spooler/cups_spooler.h"

#include <QDir>
#include <QFile>

#include <cups/cups.h>
#include <cups/pwg.h>

#include <cmath>
#include <thread>

namespace zuv::platform::spooler {

namespace {

// One connection to the server per operation, with the spooler's time-out on the connect and
// on every wait for an answer: a hung or unreachable server fails the call instead of holding
// its thread. (The library's shared connection waits far longer.)
class Connection {
 public:
  explicit Connection(std::chrono::milliseconds timeout) {
    const int ms = int(timeout.count());
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, ms, nullptr);
    if (http_)
      httpSetTimeout(
          http_, ms / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
  }
  ~Connection() {
    if (http_) httpClose(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }
  explicit operator bool() const { return http_ != nullptr; }

 private:
  http_t* http_ = nullptr;
};

struct IppDeleter {
  void operator()(ipp_t* p) const { ippDelete(p); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

DestPtr named_dest(const Connection& http, const QString& name) {
  if (!http) return nullptr;
  const QByteArray utf8 = name.toUtf8();
  return DestPtr(cupsGetNamedDest(http.get(), utf8.constData(), nullptr));
}

QByteArray printer_uri(const cups_dest_t* dest) {
  const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
  if (uri) return uri;
  char built[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, built, sizeof built, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   dest->name);
  return built;
}

IppPtr request(ipp_op_t op, const QByteArray& uri, std::initializer_list<const char*> wanted) {
  ipp_t* req = ippNewRequest(op);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  std::vector<const char*> names(wanted);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(names.size()), nullptr,
                names.data());
  return IppPtr(req);
}

IppPtr answer(const Connection& http, IppPtr req) {
  if (!http) return nullptr;
  IppPtr resp(cupsDoRequest(http.get(), req.release(), "/"));
  if (!resp || ippGetStatusCode(resp.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return nullptr;
  return resp;
}

// What the server reports of a destination that describes the queue rather than a job.
bool describes_queue(const char* name) {
  const QByteArray n(name);
  return n.startsWith("printer-") || n.startsWith("marker-") || n == "device-uri" || n == "auth-info-required";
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

CupsSpooler::CupsSpooler(std::chrono::milliseconds timeout) : timeout_(timeout) {}

CupsSpooler::~CupsSpooler() = default;

QString CupsSpooler::lpoptions_path() {
  return QDir::cleanPath(QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.cups/lpoptions"));
}

std::optional<std::vector<QString>> CupsSpooler::enumerate_printers() {
  Connection http(timeout_);
  if (!http) return std::nullopt;
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(http.get(), &dests);
  if (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
  std::vector<QString> names;
  for (int i = 0; i < n; ++i)
    if (!dests[i].instance) names.push_back(QString::fromUtf8(dests[i].name));
  cupsFreeDests(n, dests);
  return names;
}

std::optional<QString> CupsSpooler::default_printer() {
  Connection http(timeout_);
  if (!http) return std::nullopt;
  DestPtr dest(cupsGetNamedDest(http.get(), nullptr, nullptr));
  if (!dest || !dest->name) return std::nullopt;
  return QString::fromUtf8(dest->name);
}

std::optional<CupsSpooler::Facts> CupsSpooler::facts(const QString& name) {
  {
    std::lock_guard lock(facts_mutex_);
    if (facts_ && facts_->name == name) return facts_;
  }
  Connection http(timeout_);
  DestPtr dest = named_dest(http, name);
  if (!dest) return std::nullopt;
  Facts f{name, dest_option(dest.get(), "printer-make-and-model"), dest_option(dest.get(), "device-uri"),
          printer_uri(dest.get())};
  IppPtr resp = answer(http, request(IPP_OP_GET_PRINTER_ATTRIBUTES, f.uri, {"media-supported"}));
  if (!resp) return std::nullopt;
  if (ipp_attribute_t* listed = ippFindAttribute(resp.get(), "media-supported", IPP_TAG_ZERO)) {
    f.lists_media = true;
    for (int i = 0; i < ippGetCount(listed); ++i)
      if (const char* media = ippGetString(listed, i, nullptr)) f.media.emplace_back(media);
  }
  std::lock_guard lock(facts_mutex_);
  facts_ = f;
  return f;
}

void CupsSpooler::forget(const QString& name) {
  std::lock_guard lock(facts_mutex_);
  if (facts_ && facts_->name == name) facts_.reset();
}

std::optional<Handle> CupsSpooler::open_printer(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  const std::optional<Facts> queue = facts(name);
  if (!queue) return std::nullopt;
  Open open{name, queue->driver, queue->port};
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
  for (const Line& line : read_lines(lpoptions_path())) {
    if (line.keyword.isEmpty() || !same_dest(line.name, open->name)) continue;
    Settings s = parse_options(line.rest);
    if (s.empty()) return std::optional<Settings>();
    return std::optional<Settings>(std::move(s));
  }
  return std::optional<Settings>();
}

// The user's options file is the user's: jobs carry their paper themselves and never rewrite it.
bool CupsSpooler::set_user_settings(Handle, const std::optional<Settings>&) { return false; }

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

bool CupsSpooler::paper_per_job() const { return true; }

QueuePaper CupsSpooler::paper_from_media(const std::vector<QByteArray>& media, double width_mm, double height_mm) {
  const int width = int(std::lround(width_mm * 100)), height = int(std::lround(height_mm * 100));
  std::optional<pwg_media_t> least, most;
  QByteArray best;
  int best_off = 0;
  for (const QByteArray& name : media) {
    // "custom_min_…"/"custom_max_…" (and the roll forms) bound the sizes the queue takes.
    const bool lower = name.startsWith("custom_min_") || name.startsWith("roll_min_");
    const bool upper = name.startsWith("custom_max_") || name.startsWith("roll_max_");
    const pwg_media_t* size = pwgMediaForPWG(name.constData());
    if (!size) continue;
    if (lower || upper) {
      (lower ? least : most) = *size;
      continue;
    }
    // Drivers round their sizes to points: A4 is 209.9 x 297.04 mm on many.
    const int off = std::max(std::abs(size->width - width), std::abs(size->length - height));
    if (off <= 100 && (best.isEmpty() || off < best_off)) {
      best = name;
      best_off = off;
    }
  }
  if (!best.isEmpty()) return {QueueState::Ready, QString::fromUtf8(best)};
  if (least && most && width >= least->width && width <= most->width && height >= least->length &&
      height <= most->length)
    return {
        QueueState::Ready,
        QStringLiteral("Custom.%1x%2mm").arg(QString::number(width_mm, 'g', 12), QString::number(height_mm, 'g', 12))};
  return {QueueState::NoSuchPaper, {}};
}

QueuePaper CupsSpooler::queue_paper(const QString& printer, double width_mm, double height_mm) {
  const std::optional<Facts> queue = facts(printer);
  if (!queue) return {QueueState::Unavailable, {}};
  Connection http(timeout_);
  IppPtr resp = answer(
      http, request(IPP_OP_GET_PRINTER_ATTRIBUTES, queue->uri, {"printer-state", "printer-is-accepting-jobs"}));
  if (!resp) {
    forget(printer);
    return {QueueState::Unavailable, {}};
  }
  ipp_attribute_t* state = ippFindAttribute(resp.get(), "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* accepting = ippFindAttribute(resp.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  if ((state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) || (accepting && !ippGetBoolean(accepting, 0)))
    return {QueueState::Unavailable, {}};
  if (!queue->lists_media) return {QueueState::Unknown, {}};
  return paper_from_media(queue->media, width_mm, height_mm);
}

QString CupsSpooler::out_of_reach(const QString& message, const std::vector<QByteArray>& reasons) {
  // What CUPS's network and USB backends report while they cannot reach the printer; the
  // backend keeps retrying, so the job would wait for as long as the printer stays off.
  static const char* const unreachable[] = {
      "The printer may not exist or is unavailable at this time.",
      "The printer is unreachable at this time.",
      "The printer is not responding.",
      "The printer did not respond.",
      "Unable to locate printer",
      "Printer not connected",
      "The printer is not connected.",
      "Waiting for printer to become available.",
  };
  bool cut_off = false;
  for (const char* words : unreachable) cut_off = cut_off || message.startsWith(QLatin1String(words));
  QStringList stops;
  for (const QByteArray& r : reasons)
    // Reasons ending in "-error" stop the printer until someone acts ("media-empty-error").
    if (r == "offline-report" || r.endsWith("-error")) stops << QString::fromUtf8(r);
  if (!cut_off && stops.isEmpty()) return {};
  return message.trimmed().isEmpty() ? stops.join(QStringLiteral(", ")) : message.trimmed();
}

Settings CupsSpooler::destination_options(const QString& printer) {
  DestPtr dest = named_dest(Connection(timeout_), printer);
  Settings out;
  if (!dest) return out;
  for (int i = 0; i < dest->num_options; ++i)
    if (!describes_queue(dest->options[i].name))
      out.emplace_back(QString::fromUtf8(dest->options[i].name), QString::fromUtf8(dest->options[i].value));
  return out;
}

namespace {

enum class JobEnd { Printed, Failed, Running };

struct JobSeen {
  JobEnd end = JobEnd::Running;
  QString words;  // the printer's, when it failed
};

// The job's state, and the queue's: a job waiting on a stopped queue, or on a printer that its
// backend cannot reach, will not print.
JobSeen job_end(const Connection& http, const QByteArray& uri, int job) {
  IppPtr req = request(IPP_OP_GET_JOB_ATTRIBUTES, uri, {"job-state"});
  ippAddInteger(req.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  if (!http) return {};
  IppPtr resp(cupsDoRequest(http.get(), req.release(), "/"));
  if (!resp) return {};
  // A server that keeps no job history forgets a job once it has ended.
  if (ippGetStatusCode(resp.get()) == IPP_STATUS_ERROR_NOT_FOUND) return {JobEnd::Printed, {}};
  ipp_attribute_t* state = ippFindAttribute(resp.get(), "job-state", IPP_TAG_ENUM);
  const int job_state = state ? ippGetInteger(state, 0) : 0;
  switch (job_state) {
    case IPP_JSTATE_COMPLETED:
      return {JobEnd::Printed, {}};
    case IPP_JSTATE_STOPPED:
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
      return {JobEnd::Failed, {}};
    default:
      break;
  }
  IppPtr printer = answer(http, request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri,
                                        {"printer-state", "printer-state-message", "printer-state-reasons"}));
  if (!printer) return {};
  ipp_attribute_t* pstate = ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* message = ippFindAttribute(printer.get(), "printer-state-message", IPP_TAG_TEXT);
  const QString words = message ? QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed() : QString();
  if (pstate && ippGetInteger(pstate, 0) == IPP_PSTATE_STOPPED) return {JobEnd::Failed, words};
  // The state speaks of this job only once its backend runs (an earlier job's words stay on
  // the queue until then).
  if (job_state != IPP_JSTATE_PROCESSING) return {};
  std::vector<QByteArray> reasons;
  if (ipp_attribute_t* r = ippFindAttribute(printer.get(), "printer-state-reasons", IPP_TAG_KEYWORD))
    for (int i = 0; i < ippGetCount(r); ++i) reasons.emplace_back(ippGetString(r, i, nullptr));
  const QString cut_off = CupsSpooler::out_of_reach(words, reasons);
  if (!cut_off.isEmpty()) return {JobEnd::Failed, cut_off};
  return {};
}

}  // namespace

SubmitResult CupsSpooler::submit_pdf(const QString& printer, const QString& title, const QByteArray& pdf,
                                     const Settings& options, Deadline deadline) {
  const std::optional<Facts> queue = printer.isEmpty() ? std::nullopt : facts(printer);
  if (!queue) return {SubmitStatus::PrinterUnavailable, {}};
  Connection http(timeout_);
  if (!http) return {SubmitStatus::PrinterUnavailable, {}};
  const QByteArray name = printer.toUtf8();
  const QByteArray job_title = title.toUtf8();
  const QByteArray uri = queue->uri;
  // Whatever goes wrong from here, the queue is read again for the next job.
  struct ForgetUnlessPrinted {
    CupsSpooler* spooler;
    QString printer;
    bool printed = false;
    ~ForgetUnlessPrinted() {
      if (!printed) spooler->forget(printer);
    }
  } forget_unless_printed{this, printer};

  cups_option_t* opts = nullptr;
  int n = 0;
  for (const auto& [k, v] : options) n = cupsAddOption(k.toUtf8().constData(), v.toUtf8().constData(), n, &opts);
  int job = cupsCreateJob(http.get(), name.constData(), job_title.constData(), n, opts);
  cupsFreeOptions(n, opts);
  if (job == 0) {
    ipp_status_t st = cupsLastError();
    return {st == IPP_STATUS_ERROR_NOT_FOUND || st == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS
                ? SubmitStatus::PrinterUnavailable
                : SubmitStatus::Failed,
            {}};
  }
  auto cancel = [&] {
    Connection again(timeout_);
    if (again) cupsCancelJob2(again.get(), name.constData(), job, 0);
  };
  if (cupsStartDocument(http.get(), name.constData(), job, job_title.constData(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    cancel();
    return {SubmitStatus::Failed, {}};
  }
  bool written = cupsWriteRequestData(http.get(), pdf.constData(), size_t(pdf.size())) == HTTP_STATUS_CONTINUE;
  ipp_status_t finished = cupsFinishDocument(http.get(), name.constData());
  if (!written || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
    cancel();
    return {SubmitStatus::Failed, {}};
  }

  // Accepted is not printed: a switched-off printer keeps the job waiting, a stopped queue or
  // a failing driver ends it without paper. Whatever has not printed by the deadline is
  // cancelled, so that it cannot come out later beside the PDF the user is offered instead.
  while (std::chrono::steady_clock::now() < deadline) {
    const JobSeen seen = job_end(http, uri, job);
    switch (seen.end) {
      case JobEnd::Printed:
        forget_unless_printed.printed = true;
        return {SubmitStatus::Ok, {}};
      case JobEnd::Failed:
        cancel();
        return {SubmitStatus::PrinterUnavailable, seen.words};
      case JobEnd::Running:
        break;
    }
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(200),
                                                                   deadline - std::chrono::steady_clock::now()));
  }
  cancel();
  return {SubmitStatus::PrinterUnavailable, {}};
}

}  // namespace zuv::platform::spooler
