/*
 * Carries one document from HTML text to a single answer. run_print_job checks the size, has
 * prepare write a stamped temporary file on a pool thread, then opens a hidden window on the
 * user-interface thread, whose page-load hook is handed an OutcomeChannel to report through.
 * Whichever comes first, that outcome or the timer, ends in RunningJob::finish, which cleans up
 * and answers. Timer and receiver share the RunningJob and so keep it alive. OutcomeChannel and
 * PathsInUse each guard their state with a mutex of their own.
 */
#include "print/print_job.h"

#include "print/print_step.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace zuv::print {

void OutcomeChannel::send(JobResult result) {
  std::function<void(JobResult)> receiver;
  QPointer<QObject> ui;
  {
    std::lock_guard lock(mutex_);
    if (first_ || closed_) return;
    // Without a receiver yet, the result waits here for receive to find it.
    first_ = result;
    receiver = std::move(receiver_);
    ui = ui_;
  }
  // Posted after the lock is released, and queued even from the user-interface thread, so the
  // receiver never runs inside the sender's own call.
  if (receiver)
    QMetaObject::invokeMethod(
        ui.data(), [receiver, result] { receiver(result); }, Qt::QueuedConnection);
}

void OutcomeChannel::receive(QObject* ui, std::function<void(JobResult)> receiver) {
  std::optional<JobResult> ready;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (first_) {
      ready = first_;
    } else {
      receiver_ = std::move(receiver);
      ui_ = ui;
      return;
    }
  }
  QMetaObject::invokeMethod(
      ui, [receiver, r = *ready] { receiver(r); }, Qt::QueuedConnection);
}

void OutcomeChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // This also breaks a cycle: the receiver holds the RunningJob, which holds this channel.
  receiver_ = nullptr;
}

namespace {

QString os_error_text(int err) {
  return QStringLiteral("%1 (erro %2)").arg(QString::fromLocal8Bit(std::strerror(err))).arg(err);
}

// Steps that touch the disk, on a pool thread.
struct Prepared {
  std::optional<QString> error;
  QString file;
  QUrl url;
  Stamp stamp = 0;
};

Prepared prepare(const PrintContext& ctx, const QString& html, double width_mm, double height_mm) {
  FolderResult folder = ctx.cache_dir();
  if (!folder) return {folder.error()};
  const QString dir = QDir::cleanPath(folder.value() + QStringLiteral("/print"));
  // Cleared first, so that a value left by some earlier call is not reported as the cause; EACCES
  // stands in when the failure set none.
  errno = 0;
  if (!QDir().mkpath(dir)) {
    int err = errno ? errno : EACCES;
    return {QStringLiteral("Não foi possível preparar a impressão: ") + os_error_text(err)};
  }
  Prepared p;
  p.stamp = ctx.stamps->next();
  p.file = dir + u'/' + stamp_text(p.stamp) + QStringLiteral(".html");
  QFile f(p.file);
  const QByteArray bytes = (html + page_size_rule(width_mm, height_mm)).toUtf8();
  errno = 0;
  // QFile buffers its writes, so a full disk may show only at flush. errno is read before close,
  // which could overwrite it.
  bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
  int err = errno ? errno : EIO;
  f.close();
  if (!written) {
    QFile::remove(p.file);
    return {QStringLiteral("Não foi possível gravar o talão: ") + os_error_text(err)};
  }
  const QString abs = QFileInfo(p.file).absoluteFilePath();
  p.url = QUrl::fromLocalFile(abs);
  if (!QDir::isAbsolutePath(abs) || !p.url.isValid() || !p.url.isLocalFile()) {
    QFile::remove(p.file);
    return {QStringLiteral("Caminho do talão inválido.")};
  }
  return p;
}

// One job from its window on: answers once, after clean-up.
struct RunningJob {
  std::shared_ptr<ReadyPrintWindow> ready;
  std::shared_ptr<PrintWindow> window;
  QString file;
  std::shared_ptr<OutcomeChannel> outcome;
  std::shared_ptr<std::atomic_bool> print_started;
  std::function<void(JobResult)> done;
  bool finished = false;

  // Outcome and timer both arrive on the user-interface thread, so a plain flag is enough to turn
  // the second one away.
  void finish(JobResult result) {
    if (finished) return;
    finished = true;
    // Closed before the window goes, so that anything sent during its destruction is dropped.
    outcome->close();
    if (ready)
      ready->close(window);
    else if (window)
      window->destroy();
    window.reset();
    QFile::remove(file);
    // Moved out and cleared because the pending timer can hold this job long after it ended; what
    // the callback captured is let go as soon as it has answered.
    auto answer = std::move(done);
    done = nullptr;
    answer(std::move(result));
  }
};

}  // namespace

void sweep_print_leftovers(const QString& cache_dir, std::chrono::seconds age) {
  // With an age of 180 seconds, a sweep at 12:00:00 removes files last modified before 11:57:00.
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-age.count());
  const std::pair<const char*, const char*> leftovers[] = {{"/print", "*.html"}, {"/pdf", "*.part"}};
  for (const auto& [folder, pattern] : leftovers) {
    QDir dir(cache_dir + QLatin1String(folder));
    for (const QFileInfo& f : dir.entryInfoList({QLatin1String(pattern)}, QDir::Files | QDir::Hidden))
      if (f.lastModified().toUTC() < before) QFile::remove(f.absoluteFilePath());
  }
}

void run_print_job(const PrintContext& ctx, PrintJob job, std::function<void(JobResult)> done) {
  auto valid = [](double v) { return std::isfinite(v) && v > 0; };
  // Zero, negative, infinite and NaN sizes are answered within this call, before anything touches
  // the disk.
  if (!valid(job.width_mm) || !valid(job.height_mm)) {
    done(JobResult::fail(QStringLiteral("Tamanho de página inválido.")));
    return;
  }
  // Taken out before the job is moved, so that the document belongs to the pool step and does not
  // travel on with shared_job.
  auto html = std::make_shared<QString>(std::move(job.html));
  auto shared_job = std::make_shared<PrintJob>(std::move(job));
  run_blocking(
      ctx, [ctx, html, w = shared_job->width_mm, h = shared_job->height_mm] { return prepare(ctx, *html, w, h); },
      [ctx, shared_job, done](Prepared p) {
        if (p.error) {
          done(JobResult::fail(*p.error));
          return;
        }
        auto running = std::make_shared<RunningJob>();
        running->file = p.file;
        running->outcome = std::make_shared<OutcomeChannel>();
        running->print_started = std::make_shared<std::atomic_bool>(false);
        running->done = done;
        running->ready = ctx.ready;

        // The deadline given to the hook counts from before the window is built, on the steady
        // clock, which changes of the system time do not affect.
        PrintHookValues values{running->outcome,
                               std::move(shared_job->printer),
                               shared_job->pdf_path,
                               running->print_started,
                               shared_job->width_mm,
                               shared_job->height_mm,
                               std::chrono::steady_clock::now() + ctx.timeout,
                               shared_job->media};
        PrintWindowSettings settings;
        settings.label = QStringLiteral("print-") + stamp_text(p.stamp);
        settings.url = p.url;
        settings.on_page_load = make_print_page_load_hook(ctx, std::move(values));
        BuiltPrintWindow built = ctx.ready ? ctx.ready->open(std::move(settings))
                                           : ctx.windows->build_print_window(std::move(settings));
        // With no window and no receiver yet, finish is not used: the file is removed and the
        // channel closed here, then done is called directly.
        if (!built) {
          QFile::remove(p.file);
          running->outcome->close();
          done(JobResult::fail(QStringLiteral("Não foi possível abrir a impressão: ") + built.error()));
          return;
        }
        running->window = built.value();
        running->window->hide();

        // The limit counts from here; an outcome already sent is answered at once.
        QTimer::singleShot(ctx.timeout, ctx.ui, [running] {
          // The timer is not cancelled when a job ends early; it still fires, and finish returns
          // at once.
          running->finish(JobResult::fail(QStringLiteral("A impressão demorou demasiado.")));
        });
        running->outcome->receive(ctx.ui, [running](JobResult r) { running->finish(r); });
      });
}

QString PathsInUse::claim(const QString& path) {
  std::lock_guard lock(mutex_);
  QString free = path;
  const QString stem = path.endsWith(QLatin1String(".pdf")) ? path.chopped(4) : path;
  // With "a.pdf" and "a (2).pdf" held, the answer is "a (3).pdf". Only held names count: a file
  // already on disk under that name does not.
  for (int n = 2; held_.count(free); ++n) free = QStringLiteral("%1 (%2).pdf").arg(stem).arg(n);
  held_.insert(free);
  return free;
}

// Takes the path that claim answered, which may differ from the one asked for; releasing the asked
// one could free another call's name.
void PathsInUse::release(const QString& path) {
  std::lock_guard lock(mutex_);
  held_.erase(path);
}

}  // namespace zuv::print
