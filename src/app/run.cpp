#include "app/run.h"

#include "app/commands.h"
#include "app/ready.h"
#include "config/app_config.h"
#include "framework/app_paths.h"
#include "framework/application.h"
#include "framework/asset_scheme.h"
#include "framework/embedded_assets.h"
#include "framework/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

#ifdef ZUV_HAVE_PLUGINS
#include "framework/plugins/all_plugins.h"
#endif

namespace zuv::app {

namespace {

constexpr unsigned kConfigStackBytes = 8u * 1024u * 1024u;

[[noreturn]] void fatal(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(101);
}

// The record is built once, on a thread of its own with an 8 MiB stack.
config::AppConfig build_config_on_thread() {
  std::optional<config::ConfigResult> result;
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QThread* thread = QThread::create([&] { result = config::build_app_config(framework::embedded_assets(), env); });
  thread->setObjectName(QStringLiteral("build-config"));
  thread->setStackSize(kConfigStackBytes);
  thread->start();
  if (!thread->isRunning() && !thread->isFinished()) fatal(QStringLiteral("unable to create thread with 8MiB stack"));
  thread->wait();
  delete thread;
  if (!result || !result->config) {
    fatal(QStringLiteral("falha ao construir a configuração gerada: ") + (result ? result->error : QString()));
  }
  return std::move(*result->config);
}

std::vector<std::unique_ptr<framework::Plugin>> plugins() {
#ifdef ZUV_HAVE_PLUGINS
  return framework::make_plugins();
#else
  return {};
#endif
}

}  // namespace

void run() {
  // Qt needs an argument vector; the host takes no notice of its own command line.
  static int argc = 1;
  static char name[] = "zuvarento";
  static char* argv[] = {name, nullptr};

  framework::register_app_scheme();
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zuvarento"));
  QApplication::setApplicationVersion(QStringLiteral("0.1.3"));

  // The single-instance guard comes first: a second start hands over and ends with 0.
  framework::SingleInstance guard(framework::SingleInstance::default_name(QString::fromLatin1(framework::kAppIdentifier)));
  if (guard.acquire(QCoreApplication::arguments(), QDir::currentPath()) ==
      framework::SingleInstance::Outcome::HandedOver) {
    return;
  }

  auto list = plugins();
  config::AppConfig config = build_config_on_thread();

  QString error;
  std::unique_ptr<framework::Application> app = framework::Application::create(std::move(config), std::move(list), &error);
  if (!app) fatal(QStringLiteral("erro ao arrancar o Zuvarento: ") + error);
  app->set_single_instance(&guard);
  guard.set_callback([a = app.get()](const QStringList& args, const QString& cwd) { on_second_instance(*a, args, cwd); });
  app->set_setup([](framework::Application& a) { setup(a); });
  app->set_command_handler([](framework::Application& a, framework::CallPtr call) { return invoke_handler(a, std::move(call)); });
  app->exec();
}

}  // namespace zuv::app
