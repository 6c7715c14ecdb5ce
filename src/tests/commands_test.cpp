#include "app/commands.h"

#include "framework/args.h"
#include "framework/plugins/call_args.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace zuv::app {
namespace {

struct MatchCase {
  const char* name;
  const char* command;
  std::optional<HostCommand> expected;
};

class MatchCommandTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchCommandTest, Matches) {
  EXPECT_EQ(match_command(QString::fromUtf8(GetParam().command)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, MatchCommandTest,
                         ::testing::Values(MatchCase{"pdf_html", "pdf_html", HostCommand::PdfHtml},
                                           MatchCase{"app_ready", "app_ready", HostCommand::AppReady},
                                           MatchCase{"print_html", "print_html", HostCommand::PrintHtml},
                                           MatchCase{"list_printers", "list_printers", HostCommand::ListPrinters},
                                           MatchCase{"open_pdf_window", "open_pdf_window", HostCommand::OpenPdfWindow},
                                           MatchCase{"capital_letter", "App_ready", std::nullopt},
                                           MatchCase{"all_capitals", "PDF_HTML", std::nullopt},
                                           MatchCase{"trailing_blank", "app_ready ", std::nullopt},
                                           MatchCase{"leading_blank", " pdf_html", std::nullopt},
                                           MatchCase{"missing_letter", "app_rady", std::nullopt},
                                           MatchCase{"missing_letter_long", "open_pdf_windw", std::nullopt},
                                           MatchCase{"same_length_other_name", "pdf_htmx", std::nullopt},
                                           MatchCase{"length_11", "print_htmll", std::nullopt},
                                           MatchCase{"too_short", "ready", std::nullopt},
                                           MatchCase{"too_long", "open_pdf_windows", std::nullopt},
                                           MatchCase{"plugin_form", "plugin:app|version", std::nullopt},
                                           MatchCase{"empty", "", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zuv::app

namespace zuv::framework {
namespace {

TEST(ArgReader, PrintArgumentsInOrderFirstFailureNamesArgumentAndCommand) {
  const QString cmd = "print_html";
  const QJsonObject args{{"html", "<p>x</p>"}, {"printer", QJsonValue::Null}, {"heightMm", 200}};
  ArgReader r(cmd, args);
  QString html;
  std::optional<QString> printer = QString("stale");
  double width = 0, height = 0;
  EXPECT_TRUE(r.string("html", html));
  EXPECT_TRUE(r.optional_string("printer", printer));
  EXPECT_FALSE(printer);
  EXPECT_FALSE(r.number("widthMm", width));
  QString name;
  EXPECT_FALSE(r.string("name", name));  // a later failure does not replace the first
  EXPECT_TRUE(r.number("heightMm", height));
  EXPECT_EQ(r.error(), argument_error(cmd, "widthMm", "missing required key widthMm"));
  EXPECT_TRUE(r.error().contains("widthMm") && r.error().contains("print_html"));
}

struct ArgCase {
  const char* name;
  QJsonValue value;
  bool number_ok;
  bool string_ok;
  bool optional_string_ok;
};

class ArgTypeTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgTypeTest, ChecksTheJsonType) {
  const QString cmd = "pdf_html";
  const QJsonObject args{{"k", GetParam().value}};
  double d;
  QString s;
  std::optional<QString> o;
  EXPECT_EQ(ArgReader(cmd, args).number("k", d), GetParam().number_ok);
  EXPECT_EQ(ArgReader(cmd, args).string("k", s), GetParam().string_ok);
  EXPECT_EQ(ArgReader(cmd, args).optional_string("k", o), GetParam().optional_string_ok);
}

INSTANTIATE_TEST_SUITE_P(Types, ArgTypeTest,
                         ::testing::Values(ArgCase{"number", 80.0, true, false, false},
                                           ArgCase{"numeric_text", "80", false, true, true},
                                           ArgCase{"null", QJsonValue::Null, false, false, true},
                                           ArgCase{"boolean", true, false, false, false},
                                           ArgCase{"object", QJsonObject{}, false, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A call that answers nothing but its error, for the plug-ins' readers.
class ErrorCall final : public Call {
 public:
  ErrorCall(QString command, QJsonObject args) : command_(std::move(command)), args_(std::move(args)) {}
  const QString& command() const override { return command_; }
  const QJsonObject& args() const override { return args_; }
  const QString& window_label() const override { return label_; }
  const ResolvedScope& scope() const override { return scope_; }
  void resolve(const QJsonValue&) override {}
  void reject(const QString& message) override { error = message; }
  bool send(const QJsonValue&, const QJsonValue&) override { return false; }
  QString error;

 private:
  QString command_, label_ = QStringLiteral("main");
  QJsonObject args_;
  ResolvedScope scope_;
};

struct WordingCase {
  const char* name;
  QJsonObject args;
};

class ArgumentWording : public ::testing::TestWithParam<WordingCase> {};

// The host's commands and the plug-ins' name a missing or mistyped argument in one wording.
TEST_P(ArgumentWording, HostCommandsAndPlugInsSayItAlike) {
  const QString command = QStringLiteral("plugin:fs|write_file");
  QString host_value;
  ArgReader host(command, GetParam().args);
  EXPECT_FALSE(host.string(QStringLiteral("path"), host_value));
  ErrorCall call(command, GetParam().args);
  EXPECT_FALSE(plugins::string_arg(call, QStringLiteral("path")));
  EXPECT_EQ(call.error.toStdString(), host.error().toStdString());
  EXPECT_TRUE(call.error.contains("`path`") && call.error.contains("plugin:fs|write_file")) << call.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, ArgumentWording,
                         ::testing::Values(WordingCase{"missing", QJsonObject{}},
                                           WordingCase{"mistyped", QJsonObject{{"path", 3}}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ArgReader, MissingOptionalIsNoValue) {
  const QString cmd = "print_html";
  const QJsonObject args;
  std::optional<QString> printer;
  ArgReader r(cmd, args);
  EXPECT_TRUE(r.optional_string("printer", printer));
  EXPECT_FALSE(printer);
  EXPECT_TRUE(r.error().isEmpty());
}

}  // namespace
}  // namespace zuv::framework
