/*
 * Checks two steps between a page's call and its handler: finding the host command by name, and
 * reading typed arguments out of the call. Names are compared through a table of exact and nearly
 * right spellings. The argument tests pass a small recording call to the readers, which return the
 * value or, on failure, return nothing and reject the call themselves. The tests therefore look at
 * both the returned value and the state of the call.
 */
#include "app/commands.h"

#include "framework/args.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace zuv::app {
namespace {

// An expected nullopt means that the name is no host command.
struct MatchCase {
  const char* name;
  const char* command;
  std::optional<HostCommand> expected;
};

class MatchCommandTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchCommandTest, Matches) {
  // Comparing optionals fails on a wrong command as well as on a match where none is wanted.
  EXPECT_EQ(match_command(QString::fromUtf8(GetParam().command)), GetParam().expected);
}

// Several wrong names have the length of a real one, so length alone cannot decide. "app_ready "
// with its blank has 10 characters like "print_html", " pdf_html" has 9 like "app_ready", and
// "app_rady" has 8 like "pdf_html". Case and blanks count, and nothing is trimmed.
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

// A call that keeps its first answer, as a page's call does, and only an error.
class ErrorCall final : public Call {
 public:
  ErrorCall(QString command, QJsonObject args) : command_(std::move(command)), args_(std::move(args)) {}
  const QString& command() const override { return command_; }
  const QJsonObject& args() const override { return args_; }
  const QString& window_label() const override { return label_; }
  const ResolvedScope& scope() const override { return scope_; }
  // Notes that an answer came and drops its value; a later reject then leaves `error` empty.
  void resolve(const QJsonValue&) override { answered = true; }
  void reject(const QString& message) override {
    // The test comes before the flag is set: the other way round, even the first message would be
    // lost.
    if (!answered) error = message;
    answered = true;
  }
  bool send(const QJsonValue&, const QJsonValue&) override { return false; }
  QString error;
  bool answered = false;

 private:
  // The accessors return references, so the call itself has to hold these values.
  QString command_, label_ = QStringLiteral("main");
  QJsonObject args_;
  ResolvedScope scope_;
};

// One call is read five times. The missing "widthMm" rejects it, the missing "name" fails
// afterwards without replacing that message, and "heightMm" can still be read from the call
// already answered.
TEST(ArgReaders, PrintArgumentsInOrderFirstFailureNamesArgumentAndCommand) {
  const QString cmd = "print_html";
  ErrorCall call(cmd, QJsonObject{{"html", "<p>x</p>"}, {"printer", QJsonValue::Null}, {"heightMm", 200}});
  EXPECT_EQ(string_arg(call, "html"), QString("<p>x</p>"));
  const auto printer = optional_string_arg(call, "printer");
  // Two layers: the outer optional says that the argument was acceptable, the inner one whether it
  // holds text. A null printer passes the first and is empty in the second.
  ASSERT_TRUE(printer);
  EXPECT_FALSE(*printer);
  EXPECT_FALSE(call.answered);
  EXPECT_FALSE(number_arg(call, "widthMm"));
  EXPECT_FALSE(string_arg(call, "name"));  // a later failure does not replace the first
  EXPECT_EQ(number_arg(call, "heightMm"), 200.0);
  EXPECT_EQ(call.error, argument_error(cmd, "widthMm", "missing required key widthMm"));
  EXPECT_TRUE(call.error.contains("widthMm") && call.error.contains("print_html"));
}

// One value with the verdict of each of the three readers on it.
struct ArgCase {
  const char* name;
  QJsonValue value;
  bool number_ok;
  bool string_ok;
  bool optional_string_ok;
};

class ArgTypeTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgTypeTest, ChecksTheJsonType) {
  const QJsonObject args{{"k", GetParam().value}};
  // Each reader gets a call of its own, because a refusal marks the call as answered and would
  // blur the checks for the others.
  ErrorCall number("pdf_html", args), string("pdf_html", args), optional("pdf_html", args);
  EXPECT_EQ(number_arg(number, "k").has_value(), GetParam().number_ok);
  EXPECT_EQ(string_arg(string, "k").has_value(), GetParam().string_ok);
  EXPECT_EQ(optional_string_arg(optional, "k").has_value(), GetParam().optional_string_ok);
  // A refused argument answers the call; an accepted one leaves it to the handler.
  EXPECT_EQ(number.answered, !GetParam().number_ok);
  EXPECT_EQ(string.answered, !GetParam().string_ok);
  EXPECT_EQ(optional.answered, !GetParam().optional_string_ok);
}

// Nothing is converted: the text "80" is no number and the number 80 is no text. Null suits the
// optional reader alone, and an empty object suits none of them.
INSTANTIATE_TEST_SUITE_P(Types, ArgTypeTest,
                         ::testing::Values(ArgCase{"number", 80.0, true, false, false},
                                           ArgCase{"numeric_text", "80", false, true, true},
                                           ArgCase{"null", QJsonValue::Null, false, false, true},
                                           ArgCase{"boolean", true, false, false, false},
                                           ArgCase{"object", QJsonObject{}, false, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// `why` is the end of the message, after the colon.
struct WordingCase {
  const char* name;
  QJsonObject args;
  const char* why;
};

class ArgumentWording : public ::testing::TestWithParam<WordingCase> {};

// The host's commands and the plug-ins name a missing or mistyped argument in one wording.
TEST_P(ArgumentWording, NamesTheArgumentAndTheCommand) {
  const QString command = QStringLiteral("plugin:fs|write_file");
  ErrorCall call(command, GetParam().args);
  EXPECT_FALSE(string_arg(call, QStringLiteral("path")));
  // Compared as std::string so that a failure prints readable text. For the mistyped row the whole
  // message is "invalid args `path` for command `plugin:fs|write_file`: expected a string".
  EXPECT_EQ(call.error.toStdString(), QStringLiteral("invalid args `path` for command `plugin:fs|write_file`: %1")
                                          .arg(QString::fromUtf8(GetParam().why))
                                          .toStdString());
}

// An absent key and a value of the wrong type get different reasons, while the rest of the message
// stays the same.
INSTANTIATE_TEST_SUITE_P(Faults, ArgumentWording,
                         ::testing::Values(WordingCase{"missing", QJsonObject{}, "missing required key path"},
                                           WordingCase{"mistyped", QJsonObject{{"path", 3}}, "expected a string"}),
                         [](const auto& row) { return std::string(row.param.name); });

// An absent key reads just like an explicit null: accepted, without a value, and the call stays
// open for its handler.
TEST(ArgReaders, MissingOptionalIsNoValue) {
  ErrorCall call("print_html", QJsonObject{});
  const auto printer = optional_string_arg(call, "printer");
  ASSERT_TRUE(printer);
  EXPECT_FALSE(*printer);
  EXPECT_FALSE(call.answered);
}

}  // namespace
}  // namespace zuv::framework
