// What a CUPS queue's own lists say of a job: the paper it gets, and when a waiting job will not
// print. The real queues are in the road tests; these are the cases no test queue has.
#include "platform/spooler/cups_spooler.h"
#include "print/pdf_page_size.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

using platform::spooler::CupsSpooler;
using platform::spooler::QueueState;

const std::vector<QByteArray> kOffice = {"na_letter_8.5x11in", "iso_a4_210x297mm",
                                         "custom_148.52x209.9mm_148.52x209.9mm", "iso_a5_148x210mm"};
// The min and max entries are not papers but the bounds of custom sizes, and their units may
// differ: here from 25.4 mm up to 81.14 mm wide and 2822.22 mm long.
const std::vector<QByteArray> kRoll = {"custom_80x200mm_80x200mm", "custom_min_1x1in", "custom_max_81.14x2822.22mm"};
const std::vector<QByteArray> kRollEverywhere = {"roll_min_50x25mm", "roll_max_80x3000mm"};

struct PaperCase {
  const char* name;
  std::vector<QByteArray> media;
  double width_mm, height_mm;
  QueueState state;
  // The media name to give the queue, empty when it has no such paper.
  QString sent;
};

class QueuePaper : public ::testing::TestWithParam<PaperCase> {};

// A listed size wins if both sides are within a millimetre. Otherwise the size must lie inside the
// custom bounds: 80 x 123.4 on the roll is far from the listed 80 x 200 but within the bounds, so
// it is sent as "Custom.80x123.4mm".
TEST_P(QueuePaper, ListedSizeByItsNameElseCustomWhereTakenElseNone) {
  const auto paper = CupsSpooler::paper_from_media(GetParam().media, GetParam().width_mm, GetParam().height_mm);
  EXPECT_EQ(paper.state, GetParam().state);
  EXPECT_EQ(paper.media, GetParam().sent);
}

// The edges matter here: 211 x 298 is exactly one millimetre off A4 on both sides and is taken,
// while 211.2 is refused. A sheet isn't turned to fit, and a lower bound without an upper one
// allows no custom size.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueuePaper,
    ::testing::Values(
        PaperCase{"a4", kOffice, 210, 297, QueueState::Ready, "iso_a4_210x297mm"},
        PaperCase{"letter", kOffice, 215.9, 279.4, QueueState::Ready, "na_letter_8.5x11in"},
        // The driver's own A5 and the standard one are both within a millimetre: the nearer wins.
        PaperCase{"nearest_of_two", kOffice, 148.5, 209.9, QueueState::Ready, "custom_148.52x209.9mm_148.52x209.9mm"},
        PaperCase{"a_millimetre_off", kOffice, 211, 298, QueueState::Ready, "iso_a4_210x297mm"},
        PaperCase{"more_than_a_millimetre_off", kOffice, 211.2, 297, QueueState::NoSuchPaper, ""},
        PaperCase{"turned_sheet", kOffice, 297, 210, QueueState::NoSuchPaper, ""},
        PaperCase{"receipt_on_sheets", kOffice, 80, 120, QueueState::NoSuchPaper, ""},
        PaperCase{"roll_listed", kRoll, 80, 200, QueueState::Ready, "custom_80x200mm_80x200mm"},
        PaperCase{"roll_custom", kRoll, 80, 123.4, QueueState::Ready, "Custom.80x123.4mm"},
        PaperCase{"roll_too_wide", kRoll, 82, 120, QueueState::NoSuchPaper, ""},
        PaperCase{"roll_too_long", kRoll, 80, 2900, QueueState::NoSuchPaper, ""},
        PaperCase{"roll_ranges_of_an_ipp_printer", kRollEverywhere, 58, 300, QueueState::Ready, "Custom.58x300mm"},
        PaperCase{"only_a_lower_bound", {"custom_min_1x1in"}, 80, 120, QueueState::NoSuchPaper, ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct ReachCase {
  const char* name;
  QString message;
  std::vector<QByteArray> reasons;
  QString words;  // empty: the job may still print
};

class OutOfReach : public ::testing::TestWithParam<ReachCase> {};

// The message is returned as it came when it says the printer can't be reached or when a reason is
// an error. With no message the reason itself is returned. Warnings, progress and a busy printer
// give an empty text, so the job goes on waiting.
TEST_P(OutOfReach, InThePrintersOwnWords) {
  EXPECT_EQ(CupsSpooler::out_of_reach(GetParam().message, GetParam().reasons), GetParam().words);
}

const QString kMayNotExist = QStringLiteral("The printer may not exist or is unavailable at this time.");
INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfReach,
    ::testing::Values(ReachCase{"switched_off", kMayNotExist, {"none"}, kMayNotExist},
                      ReachCase{"unreachable",
                                "The printer is unreachable at this time.",
                                {},
                                "The printer is unreachable at this time."},
                      ReachCase{"offline_by_reason", "", {"offline-report"}, "offline-report"},
                      ReachCase{"stopping_error_with_words", "Out of paper", {"media-empty-error"}, "Out of paper"},
                      ReachCase{"printing", "Sending data to printer.", {"none"}, ""},
                      ReachCase{"connecting", "Connecting to printer.", {"connecting-to-device"}, ""},
                      ReachCase{"a_warning_only", "Toner low", {"toner-low-warning"}, ""},
                      ReachCase{"busy", "The printer is in use.", {}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A document as the engine writes it: boxes in the page objects, a plain cross-reference table.
QByteArray small_pdf() {
  // Object n is entry n - 1. The two pages hold three boxes between them, the number the size test
  // counts.
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 594.96 841.92] /CropBox [0 0 594.96 841.92] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 594.96 841.92] >>",
  };
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> at;
  for (int i = 0; i < objects.size(); ++i) {
    // The offset is noted before the object is written, because the table must point at its "n 0
    // obj" line.
    at << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // Each row is exactly 20 bytes, as the PDF format requires: ten digits of offset, five of
  // generation, the letter, and the spaces and line end.
  for (qsizetype a : at) pdf += QByteArray::number(a).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(ExactPageSize, EveryBoxIsTheSizeAskedAndTheTableStillFindsEveryObject) {
  const QByteArray fixed = with_exact_page_size(small_pdf(), 210, 297);
  // 210 mm is 210 / 25.4 * 72 = 595.2756 points and 297 mm is 841.8898. The new numbers are longer
  // than the old, so what follows moves and the offsets must be written again.
  EXPECT_EQ(fixed.count("[0 0 595.2756 841.8898]"), 3) << fixed.constData();
  EXPECT_FALSE(fixed.contains("594.96"));
  const auto start = QRegularExpression(R"(startxref\s+(\d+))").match(QString::fromLatin1(fixed));
  ASSERT_TRUE(start.hasMatch());
  const qsizetype xref = start.captured(1).toLongLong();
  EXPECT_TRUE(fixed.mid(xref).startsWith("xref\n"));
  const QList<QByteArray> lines = fixed.mid(xref).split('\n');
  for (int n = 1; n <= 4; ++n) {
    const qsizetype at = lines[2 + n].left(10).toLongLong();
    EXPECT_TRUE(fixed.mid(at).startsWith(QByteArray::number(n) + " 0 obj")) << n;
  }
}

TEST(ExactPageSize, ADocumentItCannotFollowIsLeftAlone) {
  QByteArray streamed = small_pdf();
  // The same length, so every offset still holds, but startxref no longer points at a plain table.
  // The document must come back byte for byte, since changed boxes with old offsets would break
  // it.
  streamed.replace("xref\n0 5", "xreg\n0 5");
  EXPECT_EQ(with_exact_page_size(streamed, 210, 297), streamed);
  EXPECT_EQ(with_exact_page_size("%PDF-1.4 fake", 210, 297), QByteArray("%PDF-1.4 fake"));
}

}  // namespace
}  // namespace zuv::print
