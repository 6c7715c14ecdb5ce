/*
 * Serves the page's save command with a file dialog that answers later, through a callback.
 * invoke() turns the page's options into a request, shows it and returns; when the user finishes,
 * the chosen path is resolved, allowed for the fs plug-in, remembered as the next folder and sent
 * back. The callback holds the call, which keeps it open while the dialog is up.
 */
#include "framework/plugins/dialog_plugin.h"

#include "framework/args.h"
#include "framework/plugins/path_rules.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QPointer>
#include <QStandardPaths>

namespace zuv::framework::plugins {

namespace {
void show_file_dialog(QWidget* parent, const SaveDialogRequest& request, DialogPlugin::Done done) {
  // open() instead of exec(): no nested event loop inside a bridge call.
  auto* dialog = new QFileDialog(parent, request.title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (!request.filters.isEmpty()) dialog->setNameFilters(request.filters);
  dialog->setDirectory(request.folder);
  if (!request.file_name.isEmpty()) dialog->selectFile(request.file_name);
  auto shared = std::make_shared<DialogPlugin::Done>(std::move(done));
  // finished comes for accepting and for cancelling alike, so both ways of closing the dialog
  // reach the callback.
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) {
      (*shared)(files.first());
    } else {
      (*shared)(std::nullopt);
    }
  });
  dialog->open();
}

// A filter named CSV with extensions ["csv", "txt"] becomes "CSV (*.csv *.txt)". The extension "*"
// stays as it is, and a filter left with no patterns is dropped.
QStringList name_filters(const QJsonArray& filters) {
  QStringList out;
  for (const QJsonValue& f : filters) {
    const QJsonObject o = f.toObject();
    QStringList patterns;
    for (const QJsonValue& ext : o.value(QLatin1String("extensions")).toArray()) {
      const QString e = ext.toString();
      if (!e.isEmpty()) patterns << (e == QLatin1String("*") ? e : QStringLiteral("*.") + e);
    }
    if (!patterns.isEmpty())
      out << QStringLiteral("%1 (%2)").arg(o.value(QLatin1String("name")).toString(), patterns.join(QLatin1Char(' ')));
  }
  return out;
}
// "../../outside/x.csv" and "/etc/x.csv" both propose "x.csv"; names that are no file name
// ("..", "/", text with control characters) propose nothing.
QString proposed_name(const QString& default_path) {
  const QString base = path_basename(default_path);
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") || base.contains(QLatin1Char('/')) ||
      !is_plain_file_name(base)) {
    return {};
  }
  return base;
}
}  // namespace

DialogPlugin::DialogPlugin(ShowSave show) : show_(std::move(show)) {
  if (!show_) show_ = show_file_dialog;
}

bool DialogPlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  if (cmd != QLatin1String("save")) return false;
  const auto options = optional_object_arg(*call, QStringLiteral("options"));
  // The argument reader has already rejected the call; returning false would report the command as
  // unknown.
  if (!options) return true;
  SaveDialogRequest request;
  request.title = options->value(QLatin1String("title")).toString();
  request.file_name = proposed_name(options->value(QLatin1String("defaultPath")).toString());
  request.folder = last_folder_.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                          : last_folder_;
  request.filters = name_filters(options->value(QLatin1String("filters")).toArray());
  // The callback runs after invoke() has returned, so this plug-in and app must outlive an open
  // dialog, while the call is kept alive by its shared pointer.
  show_(app.window(call->window_label()), request, [this, &app, call](std::optional<QString> chosen) {
    if (!chosen) {
      call->resolve(QJsonValue::Null);
      return;
    }
    // The fs plug-in checks resolved paths, so the addition is the resolved one too.
    auto real = resolve_real_path(*chosen);
    if (!real) {
      call->reject(real.error());
      return;
    }
    // Allowed before the call is resolved, so the path is already permitted when the page reacts
    // to the answer by writing the file.
    app.allow_fs_path(real.value());
    last_folder_ = path_dirname(real.value());
    call->resolve(real.value());
  });
  return true;
}

}  // namespace zuv::framework::plugins
