/*
 * Turns a call's command name into a host action and answers the call through its CallPtr.
 * invoke_handler looks the name up with match_command, then acts at once, gives the print layer a
 * callback, or passes the call to run_print_command. That function reads the arguments, starts the
 * job and lets answer_with carry the outcome back. The boolean result says whether the name was
 * taken, not whether the work succeeded.
 */
#include "app/commands.h"

#include "app/ready.h"
#include "framework/application.h"
#include "framework/args.h"
#include "print/print_commands.h"

#include <QJsonArray>

namespace zuv::app {

namespace {

// The returned callback keeps its own copy of the CallPtr, so the call can still be answered after
// run_print_command has returned.
print::PrintDone answer_with(framework::CallPtr call) {
  return [call](print::PrintOutcome outcome) {
    if (outcome) {
      call->resolve(outcome.value());
    } else {
      call->reject(outcome.error());
    }
  };
}

// Arguments are read in the table's order; the first bad one answers the call.
bool run_print_command(HostCommand command, const framework::CallPtr& call) {
  using framework::number_arg;
  using framework::string_arg;
  framework::Call& c = *call;
  switch (command) {
    case HostCommand::PrintHtml: {
      const auto html = string_arg(c, QStringLiteral("html"));
      // True although no job starts: the bad argument has already answered the call, and false
      // would report the command as unknown.
      if (!html) return true;
      const auto printer = framework::optional_string_arg(c, QStringLiteral("printer"));
      if (!printer) return true;
      const auto width = number_arg(c, QStringLiteral("widthMm"));
      if (!width) return true;
      const auto height = number_arg(c, QStringLiteral("heightMm"));
      if (!height) return true;
      print::print_html({*html, *printer, *width, *height}, answer_with(call));
      return true;
    }
    case HostCommand::PdfHtml: {
      const auto html = string_arg(c, QStringLiteral("html"));
      if (!html) return true;
      const auto width = number_arg(c, QStringLiteral("widthMm"));
      if (!width) return true;
      const auto height = number_arg(c, QStringLiteral("heightMm"));
      if (!height) return true;
      const auto name = string_arg(c, QStringLiteral("name"));
      if (!name) return true;
      print::pdf_html({*html, *width, *height, *name}, answer_with(call));
      return true;
    }
    case HostCommand::OpenPdfWindow: {
      const auto path = string_arg(c, QStringLiteral("path"));
      if (!path) return true;
      const auto title = string_arg(c, QStringLiteral("title"));
      if (!title) return true;
      print::open_pdf_window({*path, *title}, answer_with(call));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

std::optional<HostCommand> match_command(QStringView name) {
  struct Row {
    const char16_t* name;
    HostCommand command;
  };
  // The row index is the name's length minus 8, so rows stay in length order and empty rows fill
  // the gaps. Two commands of equal length would not fit this layout.
  static constexpr Row by_length[] = {
      {u"pdf_html", HostCommand::PdfHtml},               // 8
      {u"app_ready", HostCommand::AppReady},             // 9
      {u"print_html", HostCommand::PrintHtml},           // 10
      {nullptr, {}},                                     // 11
      {nullptr, {}},                                     // 12
      {u"list_printers", HostCommand::ListPrinters},     // 13
      {nullptr, {}},                                     // 14
      {u"open_pdf_window", HostCommand::OpenPdfWindow},  // 15
  };
  // Must come before the lookup, as it keeps the index within 0 to 7: "print_html" has 10
  // characters and lands on row 2.
  if (name.size() < 8 || name.size() > 15) return std::nullopt;
  const Row& row = by_length[name.size() - 8];
  // Length alone picks the row, so the text is still compared in full; lengths 11, 12 and 14 stop
  // at the null name.
  if (!row.name || name != QStringView(row.name)) return std::nullopt;
  return row.command;
}

bool invoke_handler(framework::Application& app, framework::CallPtr call) {
  const auto command = match_command(call->command());
  if (!command) return false;
  switch (*command) {
    case HostCommand::AppReady:
      app_ready(app);
      call->resolve(QJsonValue::Null);
      return true;
    case HostCommand::ListPrinters:
      print::list_printers([call](QStringList names) { call->resolve(QJsonArray::fromStringList(names)); });
      return true;
    case HostCommand::PrintHtml:
    case HostCommand::PdfHtml:
    case HostCommand::OpenPdfWindow:
      return run_print_command(*command, call);
    default:
      return false;
  }
}

}  // namespace zuv::app
