#include "app/commands.h"

#include "framework/args.h"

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
