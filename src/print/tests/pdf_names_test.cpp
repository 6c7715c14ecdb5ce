/*
 * Checks the text and path rules for PDFs: making a file name, making a window title, and deciding
 * whether a path may be opened in the viewer. The first two run tables of input and expected text,
 * whose cases fix the order of the steps as well as the result. The third builds a real folder
 * tree with links, because the decision rests on where a path leads and not on how it is written.
 */
#include "print/pdf_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

struct NameCase {
  const char* name;
  QString input;
  QString expected;
};

class PdfFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PdfFileName, MakesOnePlainComponent) { EXPECT_EQ(pdf_file_name(GetParam().input), GetParam().expected); }

const QString k130 = QString(130, u'a');

// Controls become hyphens before the trim, so an outer tab survives as a hyphen. The trim comes
// before the cut to 120 characters and is not repeated, so 119 letters and a space keep that
// space. A surrogate pair counts as one character. A byte limit applies too: 68 euro signs of
// three bytes make 204 and pass, while 69 would make 207 and do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PdfFileName,
    ::testing::Values(NameCase{"empty", "", "documento.pdf"}, NameCase{"spaces", "   ", "documento.pdf"},
                      NameCase{"date_with_solidi", "Talão 15/12/2026", "Talão 15-12-2026.pdf"},
                      NameCase{"each_bad_char_alone", "a:*?\"<>|\\b", "a--------b.pdf"},
                      NameCase{"controls_become_hyphens_and_stay", "\ta\nb\r", "-a-b-.pdf"},
                      NameCase{"trim_then_cut", "   " + k130, QString(120, u'a') + ".pdf"},
                      NameCase{"cut_can_end_in_space", QString(119, u'a') + " b", QString(119, u'a') + " .pdf"},
                      NameCase{"already_pdf", "a.pdf", "a.pdf.pdf"}, NameCase{"two_dots", "..", "...pdf"},
                      NameCase{"many_bytes_leave_room_for_the_temporary_suffix", QString(120, QChar(0x20AC)),
                               QString(68, QChar(0x20AC)) + ".pdf"},
                      NameCase{"byte_cut_never_splits_a_character",
                               "aa" + QString(67, QChar(0x20AC)) + QString::fromUtf8("\xF0\x9F\x98\x80"),
                               "aa" + QString(67, QChar(0x20AC)) + ".pdf"},
                      NameCase{"astral_counts_once", QString(119, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "zz",
                               QString(119, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + ".pdf"}),
    [](const auto& row) { return std::string(row.param.name); });

struct TitleCase {
  const char* name;
  QString input;
  QString expected;
};

class WindowTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitle, DropsControlsCutsAndFallsBack) {
  EXPECT_EQ(pdf_window_title(GetParam().input), GetParam().expected);
}

// Controls go before the count, so 80 x, ten controls and 80 y give 80 x and 70 y, 150 in all. The
// blank test follows the cut: 150 spaces and then a word leave only spaces, which gives the
// fallback.
INSTANTIATE_TEST_SUITE_P(Cases, WindowTitle,
                         ::testing::Values(TitleCase{"plain", "Talão FR 1", "Talão FR 1"},
                                           TitleCase{"tab_joins_words", "Talão\tFR", "TalãoFR"},
                                           TitleCase{"long", QString(200, u'x'), QString(150, u'x')},
                                           TitleCase{"controls_do_not_count",
                                                     QString(80, u'x') + QString(10, QChar(0x85)) + QString(80, u'y'),
                                                     QString(80, u'x') + QString(70, u'y')},
                                           TitleCase{"empty", "", "Zuvarento"}, TitleCase{"spaces", "   ", "Zuvarento"},
                                           TitleCase{"controls_only", "\t\n\x01", "Zuvarento"},
                                           TitleCase{"cut_before_blank_test", QString(150, u' ') + "texto",
                                                     "Zuvarento"},
                                           TitleCase{"outer_spaces_kept", "  Talão  ", "  Talão  "}),
                         [](const auto& row) { return std::string(row.param.name); });

// A cache folder with a PDF inside, a sibling folder and an outside folder.
class ViewerTarget_ : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path();
    cache = root + "/app";
    // The name app-old begins like the cache folder app, so comparing path text without a
    // separator would let it in.
    for (const QString& d : {cache + "/pdf", cache + "/outro", root + "/app-old", root + "/fora"}) QDir().mkpath(d);
    for (const QString& f :
         {cache + "/pdf/a.pdf", cache + "/b.PDF", cache + "/outro/c.Pdf", cache + "/pdf/d.pdf.txt",
          cache + "/pdf/semponto", cache + "/pdf/.pdf", root + "/app-old/e.pdf", root + "/fora/f.pdf"}) {
      QFile file(f);
      file.open(QIODevice::WriteOnly);
      // Plain text is enough, as the accepted rows depend on path and suffix and not on content.
      file.write("texto, não um PDF");
    }
    // The target comes first and the link second: one link sits in the cache and leads out, the
    // other sits outside and leads in.
    QFile::link(root + "/fora/f.pdf", cache + "/pdf/link-fora.pdf");
    QFile::link(cache + "/pdf/a.pdf", root + "/fora/link-dentro.pdf");
  }
  QTemporaryDir tmp;
  QString root, cache;
};

TEST_F(ViewerTarget_, DecidesOnTheCanonicalPath) {
  const QString refused = QStringLiteral("Só se abrem PDFs da própria app.");
  const QString missing = QStringLiteral("O PDF não foi encontrado.");
  struct Row {
    QString path;
    QString error;  // empty: accepted
  };
  // A missing file is reported as missing even outside the cache, so existence is settled before
  // the folder. The suffix is compared without case, and a file named just .pdf is refused.
  const std::vector<Row> rows = {
      {cache + "/pdf/a.pdf", ""},
      {cache + "/b.PDF", ""},
      {cache + "/outro/c.Pdf", ""},
      {cache + "/pdf/../pdf//a.pdf", ""},
      {root + "/fora/link-dentro.pdf", ""},
      {root + "/fora/f.pdf", refused},
      {root + "/fora/nada.pdf", missing},
      {cache + "/pdf/../../fora/f.pdf", refused},
      {cache + "/pdf/link-fora.pdf", refused},
      {root + "/app-old/e.pdf", refused},
      {cache + "/pdf/d.pdf.txt", refused},
      {cache + "/pdf/semponto", refused},
      {cache + "/pdf/.pdf", refused},
      {cache, refused},
      {"", missing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    ViewerTarget t = viewer_target(row.path, cache);
    EXPECT_EQ(t.error(), row.error);
    EXPECT_EQ(bool(t), row.error.isEmpty());
  }
  // The expected side is made canonical too, as the temporary folder may itself be reached through
  // a link.
  EXPECT_EQ(viewer_target(cache + "/pdf/a.pdf", cache).value().toLocalFile(),
            QFileInfo(cache + "/pdf/a.pdf").canonicalFilePath());
}

TEST_F(ViewerTarget_, RelativePathResolvesAgainstTheCurrentFolder) {
  const QString before = QDir::currentPath();
  QDir::setCurrent(cache + "/outro");
  ViewerTarget t = viewer_target("../pdf/a.pdf", cache);
  // The current folder belongs to the whole process, so it is put back at once for the tests that
  // follow.
  QDir::setCurrent(before);
  EXPECT_TRUE(t) << t.error().toStdString();
}

TEST_F(ViewerTarget_, MissingCacheFolderRefusesEverything) {
  // Nothing can lie inside a folder that does not exist, so an existing file elsewhere is refused
  // and not accepted for want of a folder to compare with.
  const QString gone = root + "/nao-existe";
  EXPECT_EQ(viewer_target(gone + "/pdf/a.pdf", gone).error(), "O PDF não foi encontrado.");
  EXPECT_EQ(viewer_target(root + "/fora/f.pdf", gone).error(), "Só se abrem PDFs da própria app.");
}

}  // namespace
}  // namespace zuv::print
