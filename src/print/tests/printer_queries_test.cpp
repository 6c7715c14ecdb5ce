/*
 * Checks how names and ports reported by a spooler become the printer list, the default printer
 * and the file a PDF printer writes to. A MemorySpooler stands in for the system: a test gives it
 * printers or makes one operation fail, then calls the query and compares the result. The port
 * rules are tested on plain strings first, then once more through the spooler, where the handles
 * it opens must also be closed.
 */
#include "platform/spooler/memory_spooler.h"
#include "print/printer_queries.h"

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

using platform::spooler::MemorySpooler;
using platform::spooler::Op;

// A high surrogate followed by an ordinary letter is not valid UTF-16, so this name has no correct
// UTF-8 form.
const QString kLoneSurrogate = QString(QChar(0xD800)) + QStringLiteral("X");

struct ListCase {
  const char* name;
  // Absent means there is no default; an empty string is a default without a name, which must not
  // get into the list.
  std::optional<QString> default_name;
  std::optional<std::vector<QString>> enumerated;  // absent: the enumeration fails
  QStringList expected;
};

class ListPrinters : public ::testing::TestWithParam<ListCase> {};

// The default comes first and is skipped when the enumeration reaches it: B with A, B, C gives B,
// A, C. Names differing only in case are two printers. Empty and broken names are dropped, and a
// failed enumeration still leaves the default.
TEST_P(ListPrinters, DefaultFirstThenEnumeratedWithoutRepeats) {
  const ListCase& c = GetParam();
  MemorySpooler sp;
  sp.set_default(c.default_name);
  if (c.enumerated)
    sp.set_enumerated(c.enumerated);
  else
    sp.fail(Op::Enumerate);
  EXPECT_EQ(list_printers(sp), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListPrinters,
    ::testing::Values(
        ListCase{"nothing", std::nullopt, std::vector<QString>{}, {}},
        ListCase{"default_also_enumerated", QStringLiteral("B"), std::vector<QString>{"A", "B", "C"}, {"B", "A", "C"}},
        ListCase{"case_differs", std::nullopt, std::vector<QString>{"caixa", "Caixa"}, {"caixa", "Caixa"}},
        ListCase{"enumeration_fails", QStringLiteral("B"), std::nullopt, {"B"}},
        ListCase{"empty_repeated_and_broken_names",
                 std::nullopt,
                 std::vector<QString>{"", "A", "A", kLoneSurrogate, "C"},
                 {"A", "C"}},
        ListCase{"empty_default", QString(), std::vector<QString>{"A"}, {"A"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Unlike the list, which drops a broken name, the default keeps it with U+FFFD in place of the
// lone surrogate.
TEST(DefaultPrinter, UnpairedSurrogateBecomesReplacementCharacter) {
  MemorySpooler sp;
  sp.set_default(kLoneSurrogate);
  EXPECT_EQ(default_printer(sp), QString(QChar::ReplacementCharacter) + QStringLiteral("X"));
  sp.fail(Op::Default);
  EXPECT_EQ(default_printer(sp), std::nullopt);
}

// The path is empty unless the kind is Path.
struct PortCase {
  const char* name;
  const char* driver;
  const char* port;
  PrinterFile::Kind kind;
  const char* path;
};

class ClassifyPort : public ::testing::TestWithParam<PortCase> {};

// Two things must hold: the driver name contains "pdf" in any case, and the port is a file URI
// with an absolute path and no host, or cups-pdf. Percent codes are decoded, so "/var/a%20b.pdf"
// gives "/var/a b.pdf".
TEST_P(ClassifyPort, FindsTheFileAPdfPrinterWritesTo) {
  const PortCase& c = GetParam();
  PrinterFile f = classify_printer_port(QString::fromUtf8(c.driver), QString::fromUtf8(c.port));
  EXPECT_EQ(f.kind, c.kind);
  EXPECT_EQ(f.path, QString::fromUtf8(c.path));
}

// In the look-alike row the first letter is a Cyrillic one, which must not count as "p". Its
// literal is split because the hex escape would otherwise take the following "d" and "f" as
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyPort,
    ::testing::Values(PortCase{"file_uri", "Generic CUPS-PDF Printer", "file:///tmp/out/a.pdf", PrinterFile::Kind::Path,
                               "/tmp/out/a.pdf"},
                      PortCase{"file_uri_one_slash_mixed_case_driver", "Acme pDf Writer", "file:/var/a%20b.pdf",
                               PrinterFile::Kind::Path, "/var/a b.pdf"},
                      PortCase{"file_uri_relative", "PDF", "file:out.pdf", PrinterFile::Kind::None, ""},
                      PortCase{"file_uri_with_host", "PDF", "file://server/out.pdf", PrinterFile::Kind::None, ""},
                      PortCase{"cups_pdf", "Generic CUPS-PDF Printer", "cups-pdf:/", PrinterFile::Kind::SpoolerFile,
                               ""},
                      PortCase{"driver_without_pdf", "Epson TM-T20", "file:///tmp/a.pdf", PrinterFile::Kind::None, ""},
                      PortCase{"look_alike_letter",
                               "Acme \xD1\x80"
                               "df",
                               "file:///tmp/a.pdf", PrinterFile::Kind::None, ""},
                      PortCase{"network_port", "PDF printer", "ipp://host/printers/x", PrinterFile::Kind::None, ""},
                      PortCase{"usb_port", "PDF printer", "usb://Epson/TM", PrinterFile::Kind::None, ""},
                      PortCase{"no_scheme", "PDF printer", "/tmp/a.pdf", PrinterFile::Kind::None, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PdfPrinterPort, LongDriverTextIsCutBeforeTheTest) {
  // 1027 characters: the first 1024 are all "x", so the cut removes "pdf". The last 1024 hold 1021
  // "x" and "pdf", which just fits and is found.
  const QString driver = QString(1024, u'x') + QStringLiteral("pdf");
  EXPECT_EQ(classify_printer_port(driver, QStringLiteral("file:///a.pdf")).kind, PrinterFile::Kind::None);
  EXPECT_EQ(classify_printer_port(driver.right(1024), QStringLiteral("file:///a.pdf")).kind, PrinterFile::Kind::Path);
}

TEST(PdfPrinterPort, AsksTheSpoolerOnlyWithANameAndClosesWhatItOpens) {
  MemorySpooler sp;
  sp.add_printer(QStringLiteral("Pdf"), {QStringLiteral("CUPS-PDF"), QStringLiteral("file:///o/x.pdf"), {}, {}, {}});
  EXPECT_EQ(pdf_printer_port(sp, std::nullopt).kind, PrinterFile::Kind::None);
  // Without a name the spooler isn't called at all.
  EXPECT_TRUE(sp.calls().isEmpty());

  EXPECT_EQ(pdf_printer_port(sp, QStringLiteral("Pdf")).path, QStringLiteral("/o/x.pdf"));
  EXPECT_EQ(pdf_printer_port(sp, QStringLiteral("Nenhuma")).kind, PrinterFile::Kind::None);
  sp.fail(Op::Info);
  EXPECT_EQ(pdf_printer_port(sp, QStringLiteral("Pdf")).kind, PrinterFile::Kind::None);
  // Counts over all the queries above, so neither the unknown printer nor the failed query may
  // leave a handle open.
  EXPECT_EQ(sp.open_handles(), 0);
}

}  // namespace
}  // namespace zuv::print
