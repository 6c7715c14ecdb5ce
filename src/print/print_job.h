// The print job runner: one road from a whole HTML document to paper or to a PDF file, through
// a temporary HTML file and a hidden off-screen window whose page-load hook prints. The runner
// chooses no printer and no paper form, and keeps nothing from one job to the next.
#pragma once

#include "base/outcome.h"
#include "platform/spooler/spooler.h"
#include "print/job_stamp.h"
#include "print/print_windows.h"
#include "print/ready_window.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace zuv::print {

inline constexpr int PRINT_TIMEOUT_SECS = 90;

struct PrintJob {
  QString html;
  std::optional<QString> printer;
  std::optional<QString> pdf_path;
  double width_mm = 0;
  double height_mm = 0;
  // The queue's own name for the paper, where it told one; else the job asks a custom size.
  QString media;
};

// A job's outcome: success or one Portuguese message (`PrintError`).
using JobResult = Status;

// Several senders, one receiver; the first message counts and later ones are dropped, as is
// anything sent once the receiver has gone. Sends never block.
class OutcomeChannel {
 public:
  void send(JobResult result);
  // Delivers the first message (already sent or still to come) on `ui`'s thread.
  void receive(QObject* ui, std::function<void(JobResult)> receiver);
  void close();

 private:
  std::mutex mutex_;
  std::optional<JobResult> first_;
  std::function<void(JobResult)> receiver_;
  QPointer<QObject> ui_;
  bool closed_ = false;
};

// The path service's answer: the application cache folder, or the error's text.
using FolderResult = Outcome<QString>;

// The PDF paths that calls under way are writing: a call that overlaps another with the same
// name writes beside it ("name (2).pdf"), so that each call answers its own file.
class PathsInUse {
 public:
  // `path`, or the first of "stem (2).pdf", "stem (3).pdf", ... that no call holds; held until
  // release.
  QString claim(const QString& path);
  void release(const QString& path);

 private:
  std::mutex mutex_;
  std::set<QString> held_;
};

// Everything a job needs of the platform. Pointers outlive every job started with them.
struct PrintContext {
  std::function<FolderResult()> cache_dir;
  WindowFactory* windows = nullptr;
  platform::spooler::SpoolerPtr spooler;
  QThreadPool* pool = nullptr;  // blocking spooler and file work
  QObject* ui = nullptr;        // an object of the user-interface thread
  std::shared_ptr<StampSource> stamps;
  std::chrono::milliseconds timeout{std::chrono::seconds(PRINT_TIMEOUT_SECS)};
  std::shared_ptr<PathsInUse> pdf_paths = std::make_shared<PathsInUse>();
  // A window built ahead of the next job; none: each job builds its own. Either way a job's
  // window is destroyed with it.
  std::shared_ptr<ReadyPrintWindow> ready;
};

// Called on the user-interface thread; `done` runs there once, after the window has been
// destroyed and the temporary file deleted.
void run_print_job(const PrintContext& ctx, PrintJob job, std::function<void(JobResult)> done);

// Removes what jobs that never ended (the program killed mid-job) left in the cache folder:
// temporary print documents and unfinished PDFs older than `age`. A live job is never that old.
void sweep_print_leftovers(const QString& cache_dir, std::chrono::seconds age);

// Runs `work` on the pool and `then` with its result on the user-interface thread.
template <class Work, class Then>
void run_blocking(const PrintContext& ctx, Work work, Then then) {
  QPointer<QObject> ui(ctx.ui);
  ctx.pool->start([work, then, ui]() mutable {
    auto result = work();
    QMetaObject::invokeMethod(
        ui.data(), [then, result]() mutable { then(std::move(result)); }, Qt::QueuedConnection);
  });
}

}  // namespace zuv::print
