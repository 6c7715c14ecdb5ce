/*
 * Checks the path functions in two halves. The table half sends each row through apply(), which
 * calls the function the row names and compares text only, with no files set up. The RealPath half
 * builds folders and symbolic links in a temporary directory, then checks that resolve_real_path()
 * follows them to the place a file would really land, or refuses.
 */
#include "framework/plugins/path_rules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zuv::framework::plugins {
namespace {

// `in` is the whole argument list: the pieces for join and resolve, the path and a suffix for
// basename, and just the path for the others.
struct LexicalCase {
  const char* fn;
  QStringList in;
  const char* out;
};

// QStringList::value() gives an empty string past the end of the list, so a short row does not
// read out of range.
QString apply(const LexicalCase& c) {
  const QString fn = QString::fromLatin1(c.fn);
  if (fn == "normalize") return normalize_path(c.in.value(0));
  if (fn == "join") return join_paths(c.in);
  // The working folder is passed in as fixed text, so the result does not depend on where the
  // tests are started.
  if (fn == "resolve") return resolve_paths(c.in, "/work/cwd");
  if (fn == "basename") return path_basename(c.in.value(0), c.in.value(1));
  if (fn == "dirname") return path_dirname(c.in.value(0));
  if (fn == "extname") return path_extname(c.in.value(0));
  return {};
}

class LexicalPath : public ::testing::TestWithParam<LexicalCase> {};

TEST_P(LexicalPath, GivesTheExpectedText) { EXPECT_EQ(apply(GetParam()), QString::fromUtf8(GetParam().out)); }

// In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
// stays: "../b". From an absolute path the surplus ".." stops at "/". resolve drops all that
// stands before an absolute piece, so "a", "/b", "c" gives "/b/c", while join keeps it all.
// extname takes the text after the last dot, without the dot, and a leading dot as in ".bashrc"
// does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexicalPath,
    ::testing::Values(
        LexicalCase{"normalize", {"/a//b/./c/"}, "/a/b/c"}, LexicalCase{"normalize", {"/a/b/../../.."}, "/"},
        LexicalCase{"normalize", {"a/../../b"}, "../b"}, LexicalCase{"normalize", {""}, "."},
        LexicalCase{
            "join", {"/home/ana/.cache/com.zuvarento.desktop", "pdf"}, "/home/ana/.cache/com.zuvarento.desktop/pdf"},
        LexicalCase{"join", {"/c/pdf", "Factura FR 1-2.pdf"}, "/c/pdf/Factura FR 1-2.pdf"},
        LexicalCase{"join", {"/c/", "", "/pdf/"}, "/c/pdf"}, LexicalCase{"join", {"/c", "../x"}, "/x"},
        LexicalCase{"resolve", {"a", "b"}, "/work/cwd/a/b"}, LexicalCase{"resolve", {"a", "/b", "c"}, "/b/c"},
        LexicalCase{"basename", {"/c/pdf/doc.pdf", ""}, "doc.pdf"}, LexicalCase{"basename", {"/c/pdf/", ""}, "pdf"},
        LexicalCase{"basename", {"/c/doc.pdf", ".pdf"}, "doc"}, LexicalCase{"dirname", {"/c/pdf/doc.pdf"}, "/c/pdf"},
        LexicalCase{"dirname", {"/doc.pdf"}, "/"}, LexicalCase{"dirname", {"doc.pdf"}, "."},
        LexicalCase{"extname", {"/c/a.tar.gz"}, "gz"}, LexicalCase{"extname", {"/c/.bashrc"}, ""},
        LexicalCase{"extname", {"/c.d/file"}, ""}));

// Real resolution over a fixture: allowed/ (with a link out and a dangling link) beside outside/.
class RealPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The temporary folder may itself lie behind a link. The expected paths are built on its
    // canonical form, as resolved paths would not match otherwise.
    root_ = QFileInfo(tmp_.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root_).mkpath("allowed/sub") && QDir(root_).mkpath("outside"));
    ASSERT_TRUE(QFile::link(root_ + "/outside", root_ + "/allowed/link"));
    // The target is never created. A symbolic link may point at nothing, so making it still
    // succeeds.
    ASSERT_TRUE(QFile::link(root_ + "/nowhere", root_ + "/allowed/dangling"));
  }
  QTemporaryDir tmp_;
  QString root_;
};

TEST_F(RealPath, ResolvesDotsAndLinksToWhereTheFileLands) {
  // Both columns are relative to root_. In "/allowed/link/../escape.txt" the link is followed
  // first, to /outside, and ".." then leads to the root; cancelling the text alone would give
  // /allowed/escape.txt. The last row shows that parts which do not exist yet are still resolved.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/allowed/sub/../new.pdf", "/allowed/new.pdf"},
      {"/allowed/./sub//x.csv", "/allowed/sub/x.csv"},
      {"/allowed/link/secret.txt", "/outside/secret.txt"},
      {"/allowed/link/../escape.txt", "/escape.txt"},  // ".." of the link's target, as the kernel does
      {"/allowed/new/deeper/../f", "/allowed/new/f"},
  };
  for (const auto& c : cases) {
    const auto got = resolve_real_path(root_ + QString::fromLatin1(c.in));
    ASSERT_TRUE(got) << c.in << ": " << got.error().toStdString();
    EXPECT_EQ(got.value(), root_ + QString::fromLatin1(c.out)) << c.in;
  }
  // More ".." than the folder is deep must stop at "/" instead of failing.
  EXPECT_EQ(resolve_real_path(root_ + "/../../../../../../../../etc").value(), "/etc");
}

TEST_F(RealPath, RefusesRelativePathsAndDanglingLinks) {
  EXPECT_FALSE(resolve_real_path("allowed/x"));
  EXPECT_FALSE(resolve_real_path(""));
  EXPECT_FALSE(resolve_real_path(root_ + "/allowed/dangling"));
  // A dangling link is refused in the middle of a path as well as at its end.
  EXPECT_FALSE(resolve_real_path(root_ + "/allowed/dangling/x"));
}

}  // namespace
}  // namespace zuv::framework::plugins
