/*
 * Takes the host from process entry to the end of its event loop. run installs a message handler
 * for start-up, settles which copy of the program may go on, builds the configuration, creates the
 * Application and connects it to the command table and the ready routines. The order matters: the
 * engine settings come before QApplication, and the instance guard before the configuration.
 * Failures to build the configuration or the Application, and fatal Qt messages during start-up,
 * end in fatal; a hand-over to a running copy simply returns.
 */
#include "app/run.h"

#include "app/commands.h"
#include "app/ready.h"
#include "config/app_config.h"
#include "config/build_settings.h"
#include "framework/app_paths.h"
#include "framework/application.h"
#include "framework/asset_scheme.h"
#include "framework/embedded_assets.h"
#include "framework/plugins/all_plugins.h"
#include "framework/single_instance.h"
#include "framework/startup_trace.h"
#include "print/print_commands.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace zuv::app {

namespace {

constexpr unsigned kConfigStackBytes = 8u * 1024u * 1024u;

// _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit
// fflush. It can therefore end the process from within Qt's message handler, with Qt only half
// started.
[[noreturn]] void fatal(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(101);
}

// The handler in place before run: start_up_messages forwards non-fatal messages to it, and the
// setup step puts it back.
QtMessageHandler g_qt_handler = nullptr;

// Qt's own fatal errors while the host starts (no display, no platform plug-in, no web-engine
// process) would abort in English; they end like every other start-up failure instead.
void start_up_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_qt_handler) g_qt_handler(type, context, message);
    return;
  }
  // fatal does not return, so Qt does not reach its own abort after this message.
  fatal(QStringLiteral("erro ao arrancar o Zuvarento: ") + describe_qt_failure(message));
}

// The record is built once, on a thread of its own with an 8 MiB stack.
config::AppConfig build_config_on_thread(const QProcessEnvironment& updater_overrides) {
  // Written by the thread and read here after wait, so it needs no lock. The optional is there
  // because an Outcome cannot be made without a value or an error.
  std::optional<Outcome<config::AppConfig>> result;
  QThread* thread = QThread::create([&] { result = config::build_app_config(updater_overrides); });
  thread->setObjectName(QStringLiteral("build-config"));
  thread->setStackSize(kConfigStackBytes);
  thread->start();
  // start reports no failure itself. A thread that is neither running nor finished did not start;
  // the second test keeps one that has already ended from being taken for a failure.
  if (!thread->isRunning() && !thread->isFinished()) fatal(QStringLiteral("unable to create thread with 8MiB stack"));
  thread->wait();
  delete thread;
  if (!result || !*result) {
    fatal(QStringLiteral("falha ao construir a configuração gerada: ") + (result ? result->error() : QString()));
  }
  return std::move(result->value());
}

}  // namespace

namespace {

QString not_answering_text() { return QStringLiteral("O Zuvarento já está aberto, mas não está a responder."); }

QString not_answering_details() {
  return QStringLiteral(
      "Não pode abrir uma segunda cópia ao mesmo tempo. Espere um pouco e abra-o de novo, ou termine "
      "o Zuvarento aberto e comece outra vez: o que ainda não foi gravado nessa janela perde-se.");
}

// True means the other copy has been ended and this one may go on; false makes run return, whether
// the user declined or the ending failed.
bool end_unanswering_copy(framework::SingleInstance& guard) {
  std::fprintf(stderr, "aviso: %s (processo %lld)\n", not_answering_text().toLocal8Bit().constData(),
               static_cast<long long>(guard.unanswering_pid()));
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Zuvarento"), not_answering_text());
  box.setInformativeText(not_answering_details());
  QPushButton* end = box.addButton(QStringLiteral("Terminar o Zuvarento aberto"), QMessageBox::DestructiveRole);
  QPushButton* leave = box.addButton(QStringLiteral("Fechar"), QMessageBox::RejectRole);
  // Enter and Escape both lead to the button that leaves the open copy alone, since ending it
  // loses unsaved work.
  box.setDefaultButton(leave);
  box.setEscapeButton(leave);
  // Without a process id there is nothing to end: the button stays visible but cannot be chosen.
  if (guard.unanswering_pid() <= 0) end->setEnabled(false);
  box.exec();
  if (box.clickedButton() != end) return false;
  if (guard.end_unanswering()) {
    std::fprintf(stderr, "aviso: o Zuvarento que não respondia foi terminado\n");
    return true;
  }
  QMessageBox::critical(
      nullptr, QStringLiteral("Zuvarento"),
      QStringLiteral("Não foi possível terminar o Zuvarento aberto. Reinicie o computador e tente de novo."));
  return false;
}

}  // namespace

// Recognises the error by fragments of Qt's English text, so a change of wording there falls
// through to the general case. That one keeps just the first line: "a\nb" becomes "falha do Qt
// (a)".
QString describe_qt_failure(const QString& message) {
  if (message.contains(QLatin1String("platform plugin"))) {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb"));
    return QStringLiteral(
               "não foi possível abrir a interface gráfica (plataforma «%1»: sem ecrã ou sem o módulo da plataforma)")
        .arg(platform);
  }
  if (message.contains(QLatin1String("QtWebEngineProcess")) || message.contains(QLatin1String("WebEngine Process"))) {
    return QStringLiteral("o processo do motor web (QtWebEngineProcess) não foi encontrado");
  }
  return QStringLiteral("falha do Qt (%1)").arg(message.section(QLatin1Char('\n'), 0, 0).trimmed());
}

void run(const QProcessEnvironment& updater_overrides) {
  // Installed before QApplication is constructed, because a missing display or platform plug-in is
  // already fatal in that constructor.
  g_qt_handler = qInstallMessageHandler(start_up_messages);
  // Qt needs an argument vector; the host takes no notice of its own command line.
  static int argc = 1;
  // QApplication refers to argc and argv for as long as it lives, so they are static instead of
  // temporary.
  static char name[] = "zuvarento";
  static char* argv[] = {name, nullptr};
  namespace trace = framework::startup_trace;
  trace::mark(QStringLiteral("main entered"));

  // Qt WebEngine accepts custom URL schemes only before the application object exists, so this
  // must stay above QApplication.
  framework::register_app_scheme();
  framework::use_portuguese_engine();
  QApplication qt(argc, argv);
  trace::mark(QStringLiteral("QApplication"));
  QApplication::setApplicationName(QStringLiteral("Zuvarento"));
  QApplication::setApplicationVersion(QStringLiteral("0.1.3"));

  // The single-instance guard comes first: a second start hands over and ends with 0.
  framework::SingleInstance guard(
      framework::SingleInstance::default_name(QString::fromLatin1(config::build::kAppIdentifier)));
  const auto outcome = guard.acquire(framework::SingleInstance::process_arguments(), QDir::currentPath());
  if (outcome == framework::SingleInstance::Outcome::HandedOver) return;
  // Never a second copy on the same profile: the one that hangs is ended, or this one goes.
  if (outcome == framework::SingleInstance::Outcome::NotAnswering && !end_unanswering_copy(guard)) return;
  // Not listening is no reason to stop: this copy works, but a later start cannot hand over to it.
  if (!guard.listening()) {
    std::fprintf(stderr, "aviso: outra cópia do Zuvarento não poderá passar para esta: %s\n",
                 guard.listen_error().toLocal8Bit().constData());
  }
  trace::mark(QStringLiteral("single instance held"));

  auto list = framework::make_plugins();
  // Built after the guard is settled, so a start that merely hands over does not pay for it.
  config::AppConfig config = build_config_on_thread(updater_overrides);
  trace::mark(QStringLiteral("config built"));

  QString error;
  std::unique_ptr<framework::Application> app = framework::Application::create(
      std::move(config), framework::embedded_assets(), std::move(list), &error);
  if (!app) fatal(QStringLiteral("erro ao arrancar o Zuvarento: ") + error);
  // guard is declared before app and so is destroyed after it; the address stays valid for the
  // Application's whole life.
  app->set_single_instance(&guard);
  print::sweep_print_leftovers();
  guard.set_callback(
      [a = app.get()](const QStringList& args, const QString& cwd) { on_second_instance(*a, args, cwd); });
  // Until this step runs, a fatal Qt message still ends the process through fatal.
  app->set_setup([](framework::Application& a) {
    setup(a);
    // The windows exist: what Qt reports from now on is no start-up failure.
    qInstallMessageHandler(g_qt_handler);
  });
  app->set_command_handler(
      [](framework::Application& a, framework::CallPtr call) { return invoke_handler(a, std::move(call)); });
  app->exec();
}

}  // namespace zuv::app
