// The host's own command table: app_ready and the four printing commands.
#pragma once

#include "framework/plugin.h"

#include <QStringView>

#include <optional>

namespace zuv::framework {
class Application;
}

namespace zuv::app {

enum class HostCommand { PdfHtml, AppReady, PrintHtml, ListPrinters, OpenPdfWindow };

// Exact, case-sensitive match; nothing trimmed. One candidate per name length.
std::optional<HostCommand> match_command(QStringView name);

// False when the name is not a command of the table (the framework answers "not found").
bool invoke_handler(framework::Application& app, framework::CallPtr call);

}  // namespace zuv::app
