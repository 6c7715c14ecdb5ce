// The link opener's script in a real web page (Qt WebEngine, offscreen): which clicks leave the
// program through `open_url`, and which are left to the page.
#include "framework/plugins/opener_plugin.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace zuv::framework::plugins {
namespace {

// A fake host records invocations; a listener added after the script records whether the
// script cancelled the click, then cancels it so that nothing navigates.
const char* kPage = R"HTML(<!doctype html><html><body>
<div id="stage"></div>
<script>
  window.calls = [];
  window.__ZUV_HOST__ = { invoke: function (cmd, args) { window.calls.push([cmd, args.url]); return Promise.resolve(null); } };
</script></body></html>)HTML";

// The first listener sits on window in the bubbling phase and reads defaultPrevented before
// cancelling; the other way round it would always see true. The second runs in the capture phase,
// on the way down to the target, and plays the page handler that cancels first.
const char* kProbe = R"JS((function () {
  window.addEventListener('click', function (e) { window.lastPrevented = e.defaultPrevented; e.preventDefault(); });
  document.addEventListener('click', function (e) { if (window.cancelFirst) e.preventDefault(); }, true);
})();)JS";

// runJavaScript answers through a callback, so a local event loop runs until the answer or ten
// seconds have passed. An empty optional means no answer came; a script that yields null still
// gives a filled one, holding a null variant.
std::optional<QVariant> eval(QWebEnginePage& page, const QString& js) {
  std::optional<QVariant> out;
  QEventLoop loop;
  page.runJavaScript(js, [&](const QVariant& v) {
    out = v;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  return out;
}

// One click and its expected outcome. The init text is a JavaScript object literal, such as
// {ctrlKey: true}, pasted into the script as it stands.
struct ClickCase {
  const char* name;
  const char* html;    // put into #stage; the click goes to #target
  const char* init;    // MouseEvent init fields
  bool cancel_first;   // a page handler already cancelled the click
  const char* opened;  // the address given to open_url, or "" for none
};

class LinkScript : public ::testing::TestWithParam<ClickCase> {
 protected:
  // One page serves the whole suite, so each case resets the page's state before its click.
  static void SetUpTestSuite() {
    profile_ = new QWebEngineProfile();  // off the record: nothing on disk
    page_ = new QWebEnginePage(profile_);
    QEventLoop loop;
    // Connected before setHtml, so that the end of loading cannot be missed; the timer keeps a
    // page that never loads from hanging the run.
    QObject::connect(page_, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    page_->setHtml(QString::fromLatin1(kPage), QUrl("https://app.test/index.html"));
    loop.exec();
    // The probe must follow the script: listeners on the same target and phase run in the order
    // they were added. The closing "true" gives the evaluation a plain value to return.
    loaded_ = eval(*page_, link_opener_script() + QString::fromLatin1(kProbe) + "; true").has_value();
  }
  static void TearDownTestSuite() {
    // The page goes first, since a profile must outlive the pages that use it.
    delete page_;
    delete profile_;
  }
  static inline QWebEngineProfile* profile_ = nullptr;
  static inline QWebEnginePage* page_ = nullptr;
  static inline bool loaded_ = false;
};

TEST_P(LinkScript, OpensOnlyQualifyingClicks) {
  ASSERT_TRUE(loaded_);
  const ClickCase& c = GetParam();
  // The markup becomes a JavaScript string by way of JSON: a document holds an array or object, so
  // the text is wrapped in an array and the brackets cut off, ["a"] giving "a". The three values
  // are filled in by one arg call, so a "%1" inside the markup would not be replaced again. Markup
  // without #target gets a shadow root with a link; composed lets that click leave it. Fields from
  // init override the defaults, and dispatchEvent returns after the listeners have run, so the
  // result is ready to read.
  const QString js = QStringLiteral(R"JS((function () {
    window.calls = []; window.lastPrevented = null; window.cancelFirst = %1;
    var stage = document.getElementById('stage');
    stage.innerHTML = %2;
    var target = document.getElementById('target');
    if (!target) {
      var host = document.getElementById('shadow-host');
      var root = host.attachShadow({mode: 'open'});
      root.innerHTML = '<a href="https://in.shadow/x" target="_blank"><b id="inner">x</b></a>';
      target = root.getElementById('inner');
    }
    var init = Object.assign({bubbles: true, cancelable: true, composed: true, button: 0}, %3);
    target.dispatchEvent(new MouseEvent('click', init));
    return JSON.stringify({calls: window.calls, prevented: window.lastPrevented});
  })())JS")
                         .arg(c.cancel_first ? "true" : "false",
                              QString::fromUtf8(
                                  QJsonDocument(QJsonArray{QString::fromUtf8(c.html)}).toJson(QJsonDocument::Compact))
                                  .mid(1)
                                  .chopped(1),
                              QString::fromLatin1(c.init));
  const auto got = eval(*page_, js);
  ASSERT_TRUE(got);
  const QJsonObject result = QJsonDocument::fromJson(got->toString().toUtf8()).object();
  const QJsonArray calls = result.value("calls").toArray();
  if (*c.opened) {
    // Exactly one call: opening the same link twice fails too.
    ASSERT_EQ(calls.size(), 1) << got->toString().toStdString();
    EXPECT_EQ(calls[0].toArray()[0].toString(), "plugin:opener|open_url");
    EXPECT_EQ(calls[0].toArray()[1].toString(), QString::fromLatin1(c.opened));
    // The click must also be cancelled, or the page would follow the link besides the program
    // opening it.
    EXPECT_TRUE(result.value("prevented").toBool());
  } else {
    EXPECT_TRUE(calls.isEmpty()) << got->toString().toStdString();
    // A click left to the page keeps its default action, so it counts as cancelled just where the
    // page handler did so.
    EXPECT_EQ(result.value("prevented").toBool(), c.cancel_first);
  }
}

// A target of _blank, Ctrl or Shift makes a link qualify. Alt, Meta or another button rules it out
// even with _blank, as do the file and javascript schemes. The address for inside_shadow_root is
// in the test body, not in its markup. Names become part of the test name, so they keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Clicks, LinkScript,
    ::testing::Values(
        ClickCase{"blank_https", R"H(<a id="target" href="https://zuvarento.ao/ajuda" target="_blank">a</a>)H", "{}",
                  false, "https://zuvarento.ao/ajuda"},
        ClickCase{"blank_mailto", R"H(<a id="target" href="mailto:apoio@zuvarento.ao" target="_blank">a</a>)H", "{}",
                  false, "mailto:apoio@zuvarento.ao"},
        ClickCase{"blank_tel", R"H(<a id="target" href="tel:+244923000000" target="_blank">a</a>)H", "{}", false,
                  "tel:+244923000000"},
        ClickCase{"ctrl_http", R"H(<a id="target" href="http://example.com/">a</a>)H", "{ctrlKey: true}", false,
                  "http://example.com/"},
        ClickCase{"shift_https", R"H(<a id="target" href="https://example.com/">a</a>)H", "{shiftKey: true}", false,
                  "https://example.com/"},
        ClickCase{"relative_blank_resolved", R"H(<a id="target" href="/termos" target="_blank">a</a>)H", "{}", false,
                  "https://app.test/termos"},
        ClickCase{"span_inside_link",
                  R"H(<a href="https://x.example/" target="_blank"><span id="target">s</span></a>)H", "{}", false,
                  "https://x.example/"},
        ClickCase{"inside_shadow_root", R"H(<div id="shadow-host"></div>)H", "{}", false, "https://in.shadow/x"},
        ClickCase{"plain_link", R"H(<a id="target" href="https://example.com/">a</a>)H", "{}", false, ""},
        ClickCase{"blank_file", R"H(<a id="target" href="file:///etc/passwd" target="_blank">a</a>)H", "{}", false, ""},
        ClickCase{"blank_javascript", R"H(<a id="target" href="javascript:void(0)" target="_blank">a</a>)H", "{}",
                  false, ""},
        ClickCase{"no_href", R"H(<a id="target" target="_blank">a</a>)H", "{}", false, ""},
        ClickCase{"not_a_link", R"H(<button id="target">b</button>)H", "{ctrlKey: true}", false, ""},
        ClickCase{"alt_held", R"H(<a id="target" href="https://example.com/" target="_blank">a</a>)H", "{altKey: true}",
                  false, ""},
        ClickCase{"meta_held", R"H(<a id="target" href="https://example.com/" target="_blank">a</a>)H",
                  "{metaKey: true}", false, ""},
        ClickCase{"middle_button", R"H(<a id="target" href="https://example.com/" target="_blank">a</a>)H",
                  "{button: 1}", false, ""},
        ClickCase{"already_cancelled", R"H(<a id="target" href="https://example.com/" target="_blank">a</a>)H", "{}",
                  true, ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zuv::framework::plugins

// A main of its own, because the environment and the attribute below must be set before the
// QApplication, and the application must exist before a web page does.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Chromium will not start its sandbox as root, as in many containers. A value set by the caller
  // is kept, and other users keep the sandbox.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && ::geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // Qt WebEngine needs shared OpenGL contexts, and the attribute has no effect once the
  // application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
