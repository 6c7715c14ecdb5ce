// Baseline for the start-up benchmark: a bare Qt WebEngine window that loads the page's
// build from disk. Prints "loaded <ms>" (since process start) when the page has loaded.
#include <QApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_bare_webengine <index.html>\n");
    return 2;
  }
  QApplication app(argc, argv);
  QWebEngineView view;
  view.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  view.resize(1280, 800);
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
    std::printf("loaded %lld %s\n", static_cast<long long>(clock.elapsed()), ok ? "ok" : "failed");
    std::fflush(stdout);
  });
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
