// fs open/write: a file written in pieces is at its path only once the finishing write is done;
// closed before that, or failing on the way, it leaves no file and the older file untouched.
#include "fake_host.h"
#include "framework/plugins/fs_plugin.h"
#include "framework/plugins/resources_plugin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <csignal>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zuv::framework::plugins {
namespace {

using test::FakeApp;
using test::path_scope;
using test::run;

// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison tells a
// missing file from an empty one.
QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class StagedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The temporary folder may itself lie behind a symlink. With links resolved here, the scope
    // pattern and the paths built from root_ share one real prefix.
    root_ = QFileInfo(tmp_.path()).canonicalFilePath();
    for (const char* d : {"downloads/pasta", "outside"}) ASSERT_TRUE(QDir(root_).mkpath(d));
    // A path through this link begins like one in the scope but lands in the folder outside it.
    // The link is also why "link" appears in the expected listings of downloads.
    ASSERT_TRUE(QFile::link(root_ + "/outside", root_ + "/downloads/link"));
    scope_ = path_scope({root_ + "/downloads/**"});
  }

  std::shared_ptr<test::FakeCall> open(const QString& path,
                                       QJsonObject options = {{"write", true}, {"create", true}, {"truncate", true}}) {
    return run(fs_, app_, "open", {{"path", path}, {"options", options}}, scope_);
  }
  // Bytes travel as Base64 because the arguments are JSON. Without finish the "options" key is
  // left out altogether, so a middle piece exercises the default.
  std::shared_ptr<test::FakeCall> write(int rid, const QByteArray& bytes, bool finish = false) {
    QJsonObject args{{"rid", rid}, {"data", QString::fromLatin1(bytes.toBase64())}};
    if (finish) args["options"] = QJsonObject{{"finish", true}};
    return run(fs_, app_, "write", args, scope_);
  }
  // An ASSERT returns without a value and cannot be used in a function returning int. A refused
  // open is therefore recorded with EXPECT and gives -1, and the caller goes on with that number.
  int opened(const QString& path) {
    const auto call = open(path);
    EXPECT_TRUE(call->value) << call->error.value_or("").toStdString();
    return call->value ? call->value->toInt() : -1;
  }
  // Every entry of the folder, hidden ones included.
  QStringList entries(const QString& folder = "/downloads") const {
    return QDir(root_ + folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  QTemporaryDir tmp_;
  QString root_;
  ResolvedScope scope_;
  FakeApp app_;
  // Shared by both plugins, so that a number handed out by fs_ can be closed through closer_. It
  // must stay declared above them, since members are initialised in declaration order and both
  // take it.
  std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
  FsPlugin fs_{resources_};
  ResourcesPlugin closer_{resources_};
};

TEST_F(StagedWrites, PiecesAppearOnlyWholeAfterTheFinishingWrite) {
  const QString path = root_ + "/downloads/facturas.zip";
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("velho");
  }
  // A mode unlike the 0644 a new file gets under the common umask 022, so the check at the end
  // shows that the finished file kept the older one's permissions.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  const int rid = opened(path);
  const auto first = write(rid, "PK\x03\x04");
  ASSERT_TRUE(first->value) << first->error.value_or("").toStdString();
  // The answer counts the decoded bytes of this piece, 4, and not the 8 characters of its Base64
  // form.
  EXPECT_EQ(first->value->toInt(), 4);
  ASSERT_TRUE(write(rid, "meio")->value);
  // Mid-way the older file is as it was and nothing else is in the folder.
  EXPECT_EQ(read_all(path), "velho");
  // Hidden names are listed too, so a temporary file beside the target would show up here even if
  // its name began with a dot.
  EXPECT_EQ(entries(), (QStringList{"facturas.zip", "link", "pasta"}));
  ASSERT_TRUE(write(rid, "fim", true)->value);
  EXPECT_EQ(read_all(path), "PK\x03\x04meiofim");
  EXPECT_EQ(entries(), (QStringList{"facturas.zip", "link", "pasta"}));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A finished file is spent: its number is gone and nothing more reaches the file.
  EXPECT_TRUE(write(rid, "mais")->error);
  EXPECT_EQ(resources_->size(), 0u);
  EXPECT_EQ(read_all(path), "PK\x03\x04meiofim");
}

TEST_F(StagedWrites, ClosedBeforeTheEndLeavesNoFileAndTheOlderOneUntouched) {
  const QString fresh = root_ + "/downloads/novo.zip";
  const QString kept = root_ + "/downloads/pasta/antigo.zip";
  {
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("velho");
  }
  // The same steps run once with nothing at the path and once with an older file there: dropping
  // the pieces must neither create the one nor replace the other.
  for (const QString& path : {fresh, kept}) {
    const int rid = opened(path);
    ASSERT_TRUE(write(rid, QByteArray(300000, 'z'))->value);
    const auto closed = run(closer_, app_, "close", {{"rid", rid}});
    EXPECT_TRUE(closed->value) << closed->error.value_or("").toStdString();
    // Closing spends the number, so a late finishing write cannot put the unfinished pieces in
    // place.
    EXPECT_TRUE(write(rid, "x", true)->error);
  }
  EXPECT_FALSE(QFile::exists(fresh));
  EXPECT_EQ(read_all(kept), "velho");
  EXPECT_EQ(entries(), (QStringList{"link", "pasta"}));
  EXPECT_EQ(entries("/downloads/pasta"), QStringList{"antigo.zip"});
}

TEST_F(StagedWrites, OpenFilesAreBoundedAndAClosedOneFreesItsPlace) {
  std::vector<int> rids;
  // Sixteen files, f0 to f15, are opened and held without a write; the seventeenth open is the one
  // refused.
  for (int i = 0; i < 16; ++i) rids.push_back(opened(root_ + QStringLiteral("/downloads/f%1.zip").arg(i)));
  const auto refused = open(root_ + "/downloads/a-mais.zip");
  ASSERT_TRUE(refused->error);
  EXPECT_TRUE(refused->error->startsWith("demasiados ficheiros abertos")) << refused->error->toStdString();
  ASSERT_TRUE(run(closer_, app_, "close", {{"rid", rids.front()}})->value);
  // The path just refused now opens and can be finished, so the refusal left nothing behind that
  // blocks it.
  const int again = opened(root_ + "/downloads/a-mais.zip");
  ASSERT_TRUE(write(again, "PK", true)->value);
  EXPECT_EQ(read_all(root_ + "/downloads/a-mais.zip"), "PK");
}

TEST_F(StagedWrites, DroppedWithTheProgramLeavesNoFile) {
  const QString path = root_ + "/downloads/a-meio.zip";
  {
    // A table and plugin of their own, destroyed at the closing brace with neither close nor
    // finish. The fixture's pair would outlive the check below.
    auto resources = std::make_shared<ResourceTable>();
    FsPlugin fs(resources);
    const auto call = run(fs, app_, "open", {{"path", path}, {"options", QJsonObject{{"write", true}}}}, scope_);
    ASSERT_TRUE(call->value);
    ASSERT_TRUE(run(fs, app_, "write",
                    {{"rid", call->value->toInt()}, {"data", QString::fromLatin1(QByteArray("abc").toBase64())}},
                    scope_)
                    ->value);
  }
  EXPECT_EQ(entries(), (QStringList{"link", "pasta"}));
}

// A write the disk refuses (here: a file size limit) fails the call, drops the file and leaves no trace.
TEST_F(StagedWrites, AFailedWriteOnTheWayLeavesNoFile) {
  const QString path = root_ + "/downloads/grande.zip";
  const int rid = opened(path);
  ASSERT_TRUE(write(rid, QByteArray(4096, 'a'))->value);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write over the limit fail with an
  // error the plugin can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // The 4096 bytes already written fit under 8192, but 16384 more would make 20480. The hard limit
  // stays as it was, so the soft one can be raised again without privileges.
  small.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so it and the signal handler are put back before the
  // result is checked: a failing ASSERT returns at once and would leave them to later tests.
  const auto failed = write(rid, QByteArray(16384, 'b'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(failed->error);
  EXPECT_TRUE(failed->error->startsWith(QString::fromUtf8("não foi possível gravar "))) << failed->error->toStdString();
  // The failed write itself gave up the number, without a close.
  EXPECT_EQ(resources_->size(), 0u);
  EXPECT_TRUE(write(rid, "c", true)->error);
  EXPECT_EQ(entries(), (QStringList{"link", "pasta"}));
}

TEST_F(StagedWrites, OpensOnlyForWritingInsideTheScopeOrTheChosenFile) {
  // Several refused paths begin with the text of the scope. "climbing out", for one, starts in
  // downloads/pasta, goes up two folders and ends at outside/d.zip.
  const struct {
    const char* name;
    QString path;
    QJsonObject options;
    bool ok;
  } cases[] = {
      {"in the scope", root_ + "/downloads/a.zip", {{"write", true}}, true},
      {"outside", root_ + "/outside/b.zip", {{"write", true}}, false},
      {"through a link inside the scope", root_ + "/downloads/link/c.zip", {{"write", true}}, false},
      {"climbing out", root_ + "/downloads/pasta/../../outside/d.zip", {{"write", true}}, false},
      {"a folder", root_ + "/downloads/pasta", {{"write", true}}, false},
      {"a missing folder", root_ + "/downloads/nenhuma/e.zip", {{"write", true}}, false},
      {"for reading", root_ + "/downloads/f.zip", {{"read", true}}, false},
      {"to append", root_ + "/downloads/g.zip", {{"write", true}, {"append", true}}, false},
      {"without options", root_ + "/downloads/h.zip", {}, false},
  };
  for (const auto& c : cases) {
    const auto call = open(c.path, c.options);
    // Checked first, because a call never answered has no value either and would pass for a
    // refusal.
    ASSERT_TRUE(call->answered()) << c.name;
    EXPECT_EQ(call->value.has_value(), c.ok) << c.name << " " << call->error.value_or("").toStdString();
  }
  // The one file opened in the loop is still held; the refused cases left no entry in the table.
  EXPECT_EQ(resources_->size(), 1u);
  // The file chosen in the save dialog may lie anywhere.
  const QString chosen = root_ + "/outside/escolhido.zip";
  // The loop was refused b.zip in this same folder, so the permission for this exact path makes
  // the difference. The listing below also shows that the refused cases created nothing here.
  app_.allow_fs_path(chosen);
  ASSERT_TRUE(write(opened(chosen), "ok", true)->value);
  EXPECT_EQ(read_all(chosen), "ok");
  EXPECT_EQ(QDir(root_ + "/outside").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"escolhido.zip"});
}

TEST_F(StagedWrites, BadPiecesAreRefusedAndTheFileStaysOpen) {
  const QString path = root_ + "/downloads/pecas.zip";
  const int rid = opened(path);
  // Four bad calls: data that is not Base64, no data, a number sent as text, and a number not
  // handed out.
  EXPECT_TRUE(run(fs_, app_, "write", {{"rid", rid}, {"data", "não é base64!"}}, scope_)->error);
  EXPECT_TRUE(run(fs_, app_, "write", {{"rid", rid}}, scope_)->error);
  EXPECT_TRUE(run(fs_, app_, "write", {{"rid", "1"}, {"data", ""}}, scope_)->error);
  EXPECT_TRUE(write(rid + 100, "x")->error);
  ASSERT_TRUE(write(rid, "inteiro", true)->value);
  // Exactly the last piece, so the refused calls added no bytes.
  EXPECT_EQ(read_all(path), "inteiro");
}

}  // namespace
}  // namespace zuv::framework::plugins
