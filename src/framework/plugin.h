// The interface between the framework and its plug-ins: a call from a page, the handle a
// plug-in gets on the application, and the plug-in itself.
#pragma once

#include "config/scope_patterns.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

namespace zuv::framework {

// The permission table's scope types, as every call carries them.
using config::ResolvedScope;
using config::ScopeEntry;

// One call from a page. Whoever takes it answers it exactly once; later answers are ignored.
// Calls may be answered from any thread.
class Call {
 public:
  virtual ~Call() = default;
  virtual const QString& command() const = 0;  // "plugin:fs|write_file", "print_html"
  virtual const QJsonObject& args() const = 0;
  virtual const QString& window_label() const = 0;
  // The command scopes of every matching grant together with the plug-in's global scope.
  virtual const ResolvedScope& scope() const = 0;
  virtual void resolve(const QJsonValue& value) = 0;
  virtual void reject(const QString& message) = 0;
  // Sends one message to a channel that the page passed as an argument value
  // (a text "__CHANNEL__:<id>"). False when the value is not a channel of this page.
  virtual bool send(const QJsonValue& channel, const QJsonValue& message) = 0;
};
using CallPtr = std::shared_ptr<Call>;

// The framework's own argument error, naming the argument and the command, in one wording for
// the host's commands and the plug-ins'. why: "missing required key <key>", "expected a string",
// "expected a number", "expected an object", ...
QString argument_error(const QString& command, const QString& key, const QString& why);

// What a plug-in may ask of the running application. Used on the user-interface thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual QString name() const = 0;                         // "Zuvarento"
  virtual QString version() const = 0;                      // "0.1.3"
  virtual QString identifier() const = 0;                   // "com.zuvarento.desktop"
  virtual QWidget* window(const QString& label) const = 0;  // nullptr when there is none
  virtual QStringList window_labels() const = 0;
  // The plug-in's entry of the configuration's `plugins` (the updater's settings), or {}.
  virtual QJsonObject plugin_config(const QString& plugin) const = 0;
  // Adds one file to the file-system plug-in's allowed paths for the rest of the run.
  virtual void allow_fs_path(const QString& absolute_path) = 0;
  virtual bool fs_path_allowed(const QString& normalized_path) const = 0;
  // Ends the program and starts it again with the same arguments.
  virtual void restart() = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual QString name() const = 0;  // "fs" handles "plugin:fs|..."
  // Called once, after the configuration is built and before any window exists.
  virtual void setup(AppHandle&) {}
  // Called for each window the framework creates, before it is shown (window state).
  virtual void window_created(AppHandle&, const QString& /*label*/, QWidget* /*window*/) {}
  // Script put into every page at document creation, in the page's world (link opener).
  virtual QString init_script() const { return {}; }
  // Handles "plugin:<name>|<cmd>" after the permission check; false when the plug-in has no
  // command of that name (the framework then answers "Command X not found").
  virtual bool invoke(AppHandle&, const QString& cmd, CallPtr call) = 0;
};

}  // namespace zuv::framework
