// `dialog`: the native save dialog. The chosen file is added to the fs plug-in's allowed paths
// for the rest of the run, so the page may write it wherever it lies.
#pragma once

#include "framework/plugin.h"

#include <functional>
#include <optional>

namespace zuv::framework::plugins {

struct SaveDialogRequest {
  QString title;
  QString default_path;  // a bare file name or an absolute path
  QStringList filters;   // "CSV (*.csv)"
};

class DialogPlugin final : public Plugin {
 public:
  using Done = std::function<void(std::optional<QString>)>;  // nullopt: cancelled
  using ShowSave = std::function<void(QWidget* parent, const SaveDialogRequest&, Done)>;
  // Defaults to a window-modal QFileDialog; tests pass a stand-in.
  explicit DialogPlugin(ShowSave show = {});
  QString name() const override { return QStringLiteral("dialog"); }
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;

 private:
  ShowSave show_;
};

}  // namespace zuv::framework::plugins
