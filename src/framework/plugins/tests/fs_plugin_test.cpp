// fs write_file/mkdir with scopes and the save-dialog addition; the dialog and opener plug-ins.
#include "fake_host.h"
#include "platform/files/atomic_file.h"
#include "framework/plugins/dialog_plugin.h"
#include "framework/plugins/fs_plugin.h"
#include "framework/plugins/nofollow_fs.h"
#include "framework/plugins/opener_plugin.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <cerrno>
#include <sys/stat.h>

namespace zuv::framework::plugins {
namespace {

using test::FakeApp;
using test::path_scope;
using test::run;

// The marker tells a file that cannot be opened from an empty one.
QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Gives 0 when the file is missing, so a comparison with a real mode fails.
unsigned mode_of(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Each test gets a fresh folder tree with two writable folders, cache and downloads, and a third,
// outside, that the scope leaves out. A link in each writable folder leads to outside, which gives
// the tests a way to try to escape.
class FsScope : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The temporary folder may itself be reached through a link. Checked paths are resolved, so
    // the expected ones must be canonical too.
    root_ = QFileInfo(tmp_.path()).canonicalFilePath();
    // "cache/pdf" also creates cache, which must exist before a link is placed in it.
    for (const char* d : {"cache/pdf", "downloads", "outside"}) ASSERT_TRUE(QDir(root_).mkpath(d));
    // The first argument is what the link points to, the second is the link itself.
    ASSERT_TRUE(QFile::link(root_ + "/outside", root_ + "/cache/out-link"));
    ASSERT_TRUE(QFile::link(root_ + "/outside", root_ + "/downloads/link"));
    write_scope_ = path_scope({root_ + "/cache/**", root_ + "/downloads/**"});
  }

  // The bytes travel as Base64 because the arguments are JSON, which holds text only.
  std::shared_ptr<test::FakeCall> write(const QString& path, const QByteArray& bytes) {
    return run(fs_, app_, "write_file", {{"path", path}, {"data", QString::fromLatin1(bytes.toBase64())}},
               write_scope_);
  }

  QTemporaryDir tmp_;
  QString root_;
  ResolvedScope write_scope_;
  // Shared by the plug-ins of one test: a file the dialog plug-in allows here is then accepted by
  // the fs plug-in.
  FakeApp app_;
  FsPlugin fs_;
};

TEST_F(FsScope, AppendAddsPiecesToTheFileAndFollowsNoLink) {
  const QString path = root_ + "/downloads/facturas.zip";
  // The option is left out, not set to false, when not appending, so the plain form of the command
  // is exercised as well.
  auto piece = [&](const QByteArray& bytes, bool append) {
    QJsonObject args{{"path", path}, {"data", QString::fromLatin1(bytes.toBase64())}};
    if (append) args["options"] = QJsonObject{{"append", true}};
    return run(fs_, app_, "write_file", args, write_scope_);
  };
  // The old content is longer than the ten bytes written afterwards, so anything left of it would
  // show in the final comparison.
  ASSERT_TRUE(QFile::exists(root_ + "/downloads") && piece("velho conteúdo", false)->value.has_value());
  // The first piece replaces what was there; the next ones are added in order.
  EXPECT_TRUE(piece("PK34", false)->value.has_value());
  EXPECT_TRUE(piece("abc", true)->value.has_value());
  EXPECT_TRUE(piece("def", true)->value.has_value());
  // PK34 replaces the old text, then abc and def follow it.
  EXPECT_EQ(read_all(path), QByteArray("PK34abcdef"));
  // Appending through a link inside the scope is refused and writes nothing outside.
  ASSERT_TRUE(QFile::link(root_ + "/outside/target.bin", root_ + "/downloads/ligacao.zip"));
  // The link points to a file that does not exist yet. An ordinary create through it would make
  // that file in the outside folder.
  QJsonObject through{{"path", root_ + "/downloads/ligacao.zip"},
                      {"data", QString::fromLatin1(QByteArray("x").toBase64())},
                      {"options", QJsonObject{{"append", true}}}};
  EXPECT_FALSE(run(fs_, app_, "write_file", through, write_scope_)->value.has_value());
  // A refusal alone is not enough: the file could have been created before the error was reported.
  EXPECT_FALSE(QFile::exists(root_ + "/outside/target.bin"));
}

TEST_F(FsScope, WritesInsideTheScopeAndRefusesEverythingElse) {
  // Paths are given below the root, with the expected verdict. The first refused one climbs two
  // levels from cache/pdf and ends at outside/a.txt. The missing/../link ones reduce to
  // downloads/link, which leads to outside, while missing/../f.txt reduces to downloads/f.txt and
  // is fine.
  const struct {
    const char* path;
    bool ok;
  } cases[] = {
      {"/cache/pdf/Factura FR 1.pdf", true},
      {"/downloads/vendas.csv", true},
      {"/cache/pdf/../../outside/a.txt", false},  // ".." climbing out
      {"/cache/out-link/b.txt", false},           // a link inside the scope leading out
      {"/outside/c.txt", false},
      // ".." after a missing folder lands back in the scope, where the link is followed again
      {"/downloads/missing/../link/d.txt", false},
      {"/downloads/missing/deeper/../../link/e.txt", false},
      {"/downloads/missing/../f.txt", true},
  };
  for (const auto& c : cases) {
    const QString path = root_ + QString::fromLatin1(c.path);
    const auto call = write(path, "%PDF-1.7 bytes");
    // Stops here if there was no answer, because the refused cases read the error below.
    ASSERT_TRUE(call->answered()) << c.path;
    EXPECT_EQ(call->value.has_value(), c.ok) << c.path << " " << call->error.value_or("").toStdString();
    if (c.ok) {
      // The "missing" folder does not exist, so the raw path could not be opened for reading.
      // Cleaning it removes "missing/.." from the text first.
      EXPECT_EQ(read_all(QDir::cleanPath(path)), "%PDF-1.7 bytes");
    } else {
      // This text is that of the scope check. Another message would mean the write got past the
      // check and failed later for some other reason.
      EXPECT_TRUE(call->error->startsWith(QString::fromUtf8("caminho não permitido: "))) << call->error->toStdString();
    }
  }
  EXPECT_FALSE(QFile::exists(root_ + "/outside/a.txt"));
  EXPECT_FALSE(QFile::exists(root_ + "/outside/b.txt"));
  EXPECT_FALSE(QFile::exists(root_ + "/outside/c.txt"));
  // Covers the cases not named above, such as d.txt and e.txt, and hidden temporary files.
  EXPECT_EQ(QDir(root_ + "/outside").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
  EXPECT_EQ(read_all(root_ + "/downloads/f.txt"), "%PDF-1.7 bytes");
}

// Names up to the system's limit of 255 bytes; the temporary file must not need more.
TEST_F(FsScope, LongNamesUpToTheLimitAreWritten) {
  // These sizes leave from ten spare bytes down to none. A temporary name made by lengthening the
  // target's own would go over the limit at 255 at the latest.
  for (const int size : {245, 250, 254, 255}) {
    // The four bytes of ".csv" are part of the size: 245 means 241 letters and the extension.
    const QString name = QString(size - 4, QLatin1Char('n')) + ".csv";
    const auto call = write(root_ + "/downloads/" + name, "x");
    EXPECT_TRUE(call->value) << size << " " << call->error.value_or("").toStdString();
    EXPECT_EQ(read_all(root_ + "/downloads/" + name), "x") << size;
  }
  // Two-byte characters count as two: 127 of them plus ".csv" is 258 bytes.
  EXPECT_TRUE(write(root_ + "/downloads/" + QString(127, QChar(0xE7)) + ".csv", "x")->error);
  // Checked after the refused name too, so neither a finished nor a failed write may leave its
  // temporary file.
  EXPECT_EQ(QDir(root_ + "/downloads").entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList{});
}

TEST_F(FsScope, NamesWithControlOrReorderingCharactersAreRefused) {
  // These characters are invisible or change how a name is shown. With the right-to-left override,
  // "factura", the override and "fdp.exe" are displayed as "facturaexe.pdf", so a program looks
  // like a document.
  const struct {
    const char* name;
    QString file;
  } cases[] = {
      {"newline", QStringLiteral("a\nb.csv")},
      {"tab", QStringLiteral("a\tb.csv")},
      {"escape", QStringLiteral("a\x1b[31m.csv")},
      {"delete", QString::fromUtf16(u"a\u007Fb.csv")},
      {"C1 control", QString::fromUtf16(u"a\u0085b.csv")},
      {"right-to-left override", QString::fromUtf16(u"factura\u202Efdp.exe")},
      {"left-to-right embedding", QString::fromUtf16(u"a\u202Ab.csv")},
      {"pop directional formatting", QString::fromUtf16(u"a\u202Cb.csv")},
      {"first strong isolate", QString::fromUtf16(u"a\u2068b.csv")},
      {"pop directional isolate", QString::fromUtf16(u"a\u2069b.csv")},
      {"right-to-left mark", QString::fromUtf16(u"a\u200Fb.csv")},
      {"Arabic letter mark", QString::fromUtf16(u"a\u061Cb.csv")},
  };
  for (const auto& c : cases) {
    const auto call = write(root_ + "/downloads/" + c.file, "x");
    // The error is dereferenced in the next check, so the test has to stop when there is none.
    ASSERT_TRUE(call->error) << c.name;
    // The folder is within the scope, and this prefix differs from the scope's refusal: the name
    // itself was the reason.
    EXPECT_TRUE(call->error->startsWith(QString::fromUtf8("nome de ficheiro inválido: "))) << c.name;
    // Also as a folder of the path.
    EXPECT_TRUE(write(root_ + "/downloads/" + c.file + "/x.csv", "x")->error) << c.name;
  }
  // The listing includes hidden files, so it also shows that no temporary file was left by the
  // refused writes.
  EXPECT_EQ(QDir(root_ + "/downloads").entryList(QDir::Files | QDir::Hidden), QStringList{});
  // Accents, spaces and other scripts are ordinary names.
  EXPECT_TRUE(write(root_ + QString::fromUtf8("/downloads/Relatório de vendas — ١٢.csv"), "x")->value);
}

TEST_F(FsScope, FileChosenInTheSaveDialogMayBeWrittenAnywhere) {
  const QString chosen = root_ + "/outside/relatorio.csv";
  // A function stands in for the widget: it checks the request and answers at once with the chosen
  // path.
  DialogPlugin dialog([&](QWidget*, const SaveDialogRequest& req, DialogPlugin::Done done) {
    EXPECT_EQ(req.file_name, "relatorio.csv");
    EXPECT_EQ(req.filters, QStringList{"CSV (*.csv)"});
    done(chosen);
  });
  // The page sends a filter as a name and a list of extensions; the dialog is expected to receive
  // them joined as "CSV (*.csv)".
  const QJsonObject options{{"defaultPath", "relatorio.csv"},
                            {"filters", QJsonArray{QJsonObject{{"name", "CSV"}, {"extensions", QJsonArray{"csv"}}}}}};
  const auto saved = run(dialog, app_, "save", {{"options", options}});
  ASSERT_TRUE(saved->value) << saved->error.value_or("").toStdString();
  EXPECT_EQ(saved->value->toString(), chosen);

  // The write scope does not cover the outside folder, so this can succeed only through the entry
  // that the dialog added to the application.
  EXPECT_TRUE(write(chosen, "a;b\n")->value);
  EXPECT_EQ(read_all(chosen), "a;b\n");
  // Only that very file: its neighbour stays refused.
  EXPECT_TRUE(write(root_ + "/outside/other.csv", "x")->error);
}

// The user picks a file through a link. The entry must be stored in its resolved form, because a
// later write is compared by its resolved path and an entry spelled with the link would not match
// it.
TEST_F(FsScope, SaveDialogThroughALinkAddsTheResolvedFile) {
  DialogPlugin dialog([&](QWidget*, const SaveDialogRequest&, DialogPlugin::Done done) {
    done(root_ + "/cache/out-link/via-link.csv");
  });
  ASSERT_TRUE(run(dialog, app_, "save", {{"options", QJsonObject{}}})->value);
  EXPECT_TRUE(app_.allowed.contains(root_ + "/outside/via-link.csv"));
  // The page uses the path as the dialog showed it, link included, and the bytes land in the real
  // folder.
  EXPECT_TRUE(write(root_ + "/cache/out-link/via-link.csv", "ok")->value);
  EXPECT_EQ(read_all(root_ + "/outside/via-link.csv"), "ok");
}

// An empty optional is how the dialog function reports that the user cancelled.
TEST_F(FsScope, CancelledSaveDialogAnswersNullAndAddsNothing) {
  DialogPlugin dialog([](QWidget*, const SaveDialogRequest&, DialogPlugin::Done done) { done(std::nullopt); });
  const auto call = run(dialog, app_, "save", {{"options", QJsonObject{{"defaultPath", "x.csv"}}}});
  ASSERT_TRUE(call->value);
  // The optional holds an answer, and that answer is a JSON null. Cancelling is thus a normal
  // result and not an error.
  EXPECT_TRUE(call->value->isNull());
  EXPECT_TRUE(app_.allowed.isEmpty());
}

// Only the base name of what the page proposes reaches the dialog; the folder is the user's:
// Downloads at first, then the folder of the last file chosen.
TEST_F(FsScope, SaveDialogTakesOnlyTheNameAndStartsInTheUsersFolder) {
  // Keeps each request in order, so the folder can be checked after the loop for the first one and
  // the later ones separately.
  std::vector<SaveDialogRequest> seen;
  // The same file is chosen each time, so from the second request on the starting folder should be
  // the one that holds it.
  QString answer = root_ + "/outside/first.csv";
  DialogPlugin dialog([&](QWidget*, const SaveDialogRequest& req, DialogPlugin::Done done) {
    seen.push_back(req);
    done(answer);
  });
  // Left is what the page proposes, right the name expected in the dialog. "a/b/" loses its
  // trailing slash and gives "b". "..", "/" and a name with a reordering character give no usable
  // name, so the field stays empty.
  const struct {
    const char* proposed;
    const char* name;
  } cases[] = {
      {"../../outside/x.csv", "x.csv"},
      {"/etc/cron.d/job", "job"},
      {"relatorio.csv", "relatorio.csv"},
      {"a/b/", "b"},
      {"..", ""},
      {"", ""},
      {"/", ""},
      {"x\u202Ecsv.exe", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        run(dialog, app_, "save", {{"options", QJsonObject{{"defaultPath", QString::fromUtf8(c.proposed)}}}})->value);
    EXPECT_EQ(seen.back().file_name, QString::fromUtf8(c.name)) << c.proposed;
  }
  // No file had been chosen before the first request, so the default folder applies.
  EXPECT_EQ(seen.front().folder, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].folder, root_ + "/outside") << i;
}

// The real (widget) dialog, driven as a user would: it proposes the name in Downloads, and
// accepting it answers the call with the chosen file; closing it answers null.
TEST(SaveDialog, RealDialogProposesTheNameAndAnswersTheChoice) {
  QTemporaryDir tmp;
  // Canonical for the same reason as in the fixture: the results are compared as text with
  // resolved paths.
  const QString folder = QFileInfo(tmp.path()).canonicalFilePath();
  ASSERT_TRUE(QDir(folder).mkpath("config") && QDir(folder).mkpath("Transferências") &&
              QDir(folder).mkpath("elsewhere"));
  // Qt on Linux reads the download folder from this file in the configuration folder. Pointing it
  // at a temporary folder keeps the test out of the user's real Downloads.
  QFile dirs(folder + "/config/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write(("XDG_DOWNLOAD_DIR=\"" + folder + "/Transferências\"\n").toUtf8());
  // Closing writes out the buffered text, which must be on disk before Qt looks up the folder.
  dirs.close();
  // A null result means the variable was not set, which the end of the test tells apart from one
  // set to empty.
  const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + "/config"));
  const QString downloads = folder + "/Transferências";

  FakeApp app;
  DialogPlugin dialog;
  // Starts a save and returns the call, not yet answered, with the dialog now on screen, so that
  // the test can act as the user before looking at the answer.
  auto open = [&](const QString& default_path) {
    auto call = std::make_shared<test::FakeCall>("plugin:dialog|save",
                                                 QJsonObject{{"options", QJsonObject{{"defaultPath", default_path}}}});
    EXPECT_TRUE(dialog.invoke(app, "save", call));
    // Gives the dialog a turn of the event loop in which to appear.
    QApplication::processEvents();
    QFileDialog* shown = nullptr;
    // The plug-in does not hand out its dialog, so it is looked up among the top-level windows.
    // Asking for a visible one skips an earlier dialog that is closed but not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown = d;
    }
    return std::pair(call, shown);
  };

  // The proposed path goes through other folders on purpose: only "vendas 2026.csv" may survive,
  // placed in the download folder.
  auto [call, shown] = open(folder + "/elsewhere/../../vendas 2026.csv");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(shown->directory().absolutePath(), downloads);
  ASSERT_FALSE(shown->selectedFiles().isEmpty());
  EXPECT_EQ(shown->selectedFiles().first(), downloads + "/vendas 2026.csv");
  // accept is protected in QFileDialog but public in QDialog. Being virtual, the call through the
  // base still runs the file dialog's own version.
  static_cast<QDialog*>(shown)->accept();  // the OK button
  QApplication::processEvents();
  ASSERT_TRUE(call->value) << call->error.value_or("").toStdString();
  EXPECT_EQ(call->value->toString(), downloads + "/vendas 2026.csv");
  // Accepting must do two things: answer the page and allow the file for a later write.
  EXPECT_TRUE(app.allowed.contains(downloads + "/vendas 2026.csv"));

  auto [cancelled, second] = open("x.csv");
  ASSERT_NE(second, nullptr);
  // Has the same effect as the user pressing Cancel or Escape.
  second->reject();
  QApplication::processEvents();
  ASSERT_TRUE(cancelled->value);
  EXPECT_TRUE(cancelled->value->isNull());
  // Later tests in the same process read this variable. If it was unset before, it has to be
  // removed again, because a variable set to empty is not the same as no variable.
  qputenv("XDG_CONFIG_HOME", saved_config);
  if (saved_config.isNull()) qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(FsScope, ReplacesAWholeFileKeepingItsModeAndLeavesNoTemporaryFile) {
  const QString path = root_ + "/downloads/report.csv";
  // A long first version makes leftovers visible: if the second write did not replace the whole
  // file, its five bytes would be followed by old ones.
  ASSERT_TRUE(write(path, QByteArray(100000, 'o'))->value);
  // 0640 is unlike the 0644 that a new file gets under the common umask of 022, so the later check
  // can tell a kept mode from a default one.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  ASSERT_TRUE(write(path, "short")->value);
  EXPECT_EQ(read_all(path), "short");
  EXPECT_EQ(mode_of(path), 0640u);
  // Exactly one entry, with hidden files counted: the temporary files of both writes are gone.
  EXPECT_EQ(QDir(root_ + "/downloads").entryList(QDir::Files | QDir::Hidden), QStringList{"report.csv"});
}

TEST(AtomicWrite, FailedRenameLeavesTargetAndFolderUntouched) {
  QTemporaryDir tmp;
  // A non-empty folder cannot be replaced by a file: the write fails at the rename.
  const QString target = tmp.filePath("busy");
  // Creates the target as a folder with something inside.
  ASSERT_TRUE(QDir().mkpath(target + "/inner"));
  const Status got = platform::atomic_write(target, "new bytes");
  EXPECT_FALSE(got);
  EXPECT_TRUE(QFileInfo(target + "/inner").isDir());
  // Only the original folder may remain. A leftover temporary file would appear as a second entry,
  // hidden or not.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"busy"});
}

TEST(AtomicWrite, GivesTheRequestedModeFromTheStart) {
  QTemporaryDir tmp;
  const QString target = tmp.filePath("secret.json");
  ASSERT_TRUE(platform::atomic_write(target, "{}", 0600));
  // Only the owner may read or write the finished file; group and others get nothing.
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST_F(FsScope, BadArgumentsAreRefusedAndNothingIsWritten) {
  const QString path = root_ + "/cache/pdf/x.pdf";
  // Each row spoils one thing and keeps the rest valid, so the expected message points to that
  // check. "AA==" is valid Base64 for a single zero byte. The missing folder lies inside the
  // scope, so its error has to come from the folder and not from the scope.
  const struct {
    const char* name;
    QJsonObject args;
    const char* error_part;
  } cases[] = {
      {"no path", {{"data", "AA=="}}, "missing required key"},
      {"path not text", {{"path", 3}, {"data", "AA=="}}, "expected a string"},
      {"no data", {{"path", path}}, "missing required key"},
      {"data not base64", {{"path", path}, {"data", "***"}}, "Base64"},
      {"relative path", {{"path", "pdf/x.pdf"}, {"data", "AA=="}}, "absoluto"},
      {"folder missing", {{"path", root_ + "/cache/none/x.pdf"}, {"data", "AA=="}}, "não existe"},
  };
  for (const auto& c : cases) {
    const auto call = run(fs_, app_, "write_file", c.args, write_scope_);
    ASSERT_TRUE(call->error) << c.name;
    EXPECT_TRUE(call->error->contains(QString::fromUtf8(c.error_part))) << c.name << ": " << call->error->toStdString();
  }
  // Two of the rows name this valid path but have missing or bad data; neither may create the
  // file.
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(FsScope, MkdirOnlyInsideTheCacheFolder) {
  // Narrower than the fixture's write scope: downloads may be written to, but no folder may be
  // made there.
  const ResolvedScope cache = path_scope({root_ + "/cache/**"});
  // Passes the recursive option in both cases, as the outcome for the same kind of path depends on
  // it.
  auto mk = [&](const QString& p, bool recursive) {
    return run(fs_, app_, "mkdir", {{"path", p}, {"options", QJsonObject{{"recursive", recursive}}}}, cache);
  };
  EXPECT_TRUE(mk(root_ + "/cache/pdf", true)->value);  // already there: fine
  EXPECT_TRUE(mk(root_ + "/cache/a/b/c", true)->value);
  EXPECT_TRUE(QFileInfo(root_ + "/cache/a/b/c").isDir());
  EXPECT_TRUE(mk(root_ + "/cache/x/y", false)->error);  // no parents without recursive
  // The same folder was accepted above with recursive set; without it, an existing folder is an
  // error.
  EXPECT_TRUE(mk(root_ + "/cache/pdf", false)->error);
  EXPECT_TRUE(mk(root_ + "/downloads/new", true)->error);
  EXPECT_TRUE(mk(root_ + "/cache/out-link/new", true)->error);
  // The missing folder and ".." cancel out and leave cache/out-link/new, which leads outside. It
  // is tried with and without recursive, since the two may create folders differently.
  EXPECT_TRUE(mk(root_ + "/cache/missing/../out-link/new", true)->error);
  EXPECT_TRUE(mk(root_ + "/cache/missing/../out-link/new", false)->error);
  EXPECT_FALSE(QFileInfo::exists(root_ + "/downloads/new"));
  // The outside folder must still be empty after the three attempts through the link.
  EXPECT_EQ(QDir(root_ + "/outside").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

// The descriptor walk refuses a link wherever it stands, so a link put in place after the
// path was checked is not followed.
TEST_F(FsScope, FolderWalkFollowsNoLink) {
  // A plain folder opens, which shows that the refusals below are due to the link.
  EXPECT_TRUE(open_folder_nofollow(root_ + "/cache/pdf", false));
  // The link is tried as the last component and then as one in the middle of the path.
  for (const QString& through : {root_ + "/cache/out-link", root_ + "/cache/out-link/sub"}) {
    const OpenedFolder got = open_folder_nofollow(through, true);
    EXPECT_FALSE(got) << through.toStdString();
    // Which error the system gives depends on the open flags: O_NOFOLLOW alone reports a link as
    // ELOOP, and together with O_DIRECTORY it reports ENOTDIR.
    EXPECT_TRUE(got.error == ELOOP || got.error == ENOTDIR) << got.error;
  }
  EXPECT_FALSE(QFileInfo::exists(root_ + "/outside/sub"));
  // A folder that is simply missing keeps its own error and is not confused with a refused link.
  EXPECT_EQ(open_folder_nofollow(root_ + "/cache/none", false).error, ENOENT);
}

TEST(FsPlugin, GrantedButUnprovidedCommandsAreNotFound) {
  FakeApp app;
  FsPlugin fs;
  // invoke returning false is how a plug-in says that a command is not its own. The call can be
  // empty because only the command name matters here.
  for (const char* cmd : {"read_file", "remove", "rename", "truncate"}) {
    EXPECT_FALSE(fs.invoke(app, QString::fromLatin1(cmd), std::make_shared<test::FakeCall>("x", QJsonObject{}))) << cmd;
  }
}

// The opener's scope: command scope 1 and the opener's global scope together.
ResolvedScope opener_scope() {
  // Only allow entries are filled in; the deny list stays empty.
  ResolvedScope s;
  for (const char* p : {"https://*", "mailto:*", "mailto:*", "tel:*", "http://*", "https://*"}) {
    s.allow.push_back({"url", QString::fromLatin1(p)});
  }
  return s;
}

TEST(Opener, OpensOnlyAddressesOfTheScope) {
  QList<QUrl> opened;
  // Records the address instead of starting a program, and reports success, so an accepted address
  // resolves the call.
  OpenerPlugin opener([&](const QUrl& u) {
    opened << u;
    return true;
  });
  FakeApp app;
  // The refused addresses fail for different reasons: file: is a local file, javascript: and ftp:
  // match no pattern, and "not a url" has no scheme. The last two parse well, but the patterns are
  // compared with the original text, capitals included.
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://zuvarento.ao/ajuda?x=1#y", true},
      {"http://example.com/a/b", true},
      {"mailto:apoio@zuvarento.ao", true},
      {"tel:+244923000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/f", false},
      {"not a url", false},
      // The scope's patterns are matched as written: a scheme in capitals is no "https:".
      {"HTTPS://zuvarento.ao/ajuda", false},
      {"Mailto:apoio@zuvarento.ao", false},
  };
  for (const auto& c : cases) {
    const auto call = run(opener, app, "open_url", {{"url", QString::fromLatin1(c.url)}}, opener_scope());
    EXPECT_EQ(call->value.has_value(), c.ok) << c.url << " " << call->error.value_or("").toStdString();
  }
  // Four rows are marked true, so a higher count would mean that a refused address still reached
  // the system. Stopping here also keeps first() from reading an empty list.
  ASSERT_EQ(opened.size(), 4);
  // The query and the fragment must reach the browser unchanged.
  EXPECT_EQ(opened.first().toString(), "https://zuvarento.ao/ajuda?x=1#y");
  // The scope here allows file addresses and denies nothing, so the refusal can only come from the
  // separate check for local files.
  EXPECT_TRUE(run(opener, app, "open_url", {{"url", "file:///tmp/a.pdf"}}, ResolvedScope{{{"url", "file://**"}}, {}})
                  ->error);  // never, even if a scope allowed it
}

}  // namespace
}  // namespace zuv::framework::plugins
