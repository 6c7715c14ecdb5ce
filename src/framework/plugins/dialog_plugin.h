// `dialog`: the native save dialog. The chosen file is added to the fs plug-in's allowed paths
// for the rest of the run, so the page may write it wherever it lies.
#pragma once

#include "framework/plugin.h"

#include <functional>
#include <optional>

namespace zuv::framework::plugins {

// The page proposes only a file name: the folder is the user's own choice (the last folder
// chosen in this run, else Downloads), never one the page names.
struct SaveDialogRequest {
  QString title;
  QString folder;       // absolute
  QString file_name;    // base name of the page's defaultPath; may be empty
  QStringList filters;  // "CSV (*.csv)"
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
  QString last_folder_;  // folder of the last file chosen, on the user-interface thread
};

}  // namespace zuv::framework::plugins
