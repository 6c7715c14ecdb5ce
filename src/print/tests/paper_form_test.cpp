/*
 * Checks how a print job borrows a printer's paper setting: a size becomes tenths of a millimetre,
 * and a guard puts the user's settings back when it goes. The spooler tests run ensure_paper_form
 * against an in-memory spooler with one printer, then read its call log, forms, user settings and
 * open handles. Leaving an inner block drops the guard, so the lines after it see the restored
 * state. The two overlap tests hold two guards on one printer, where the restore waits until both
 * are released.
 */
#include "platform/spooler/memory_spooler.h"
#include "print/paper_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zuv::print {
namespace {

using platform::spooler::Form;
using platform::spooler::MemorySpooler;
using platform::spooler::Op;
using platform::spooler::Settings;

const QString kCaixa = QStringLiteral("Caixa");
const Settings kUserOwn = {{"media", "A4"}, {"print-quality", "5"}};

// Passing std::nullopt makes a user with no settings of their own, which is not the same as an
// empty list.
std::shared_ptr<MemorySpooler> spooler_with_caixa(std::optional<Settings> user = kUserOwn) {
  auto sp = std::make_shared<MemorySpooler>();
  sp->add_printer(kCaixa,
                  {QStringLiteral("Epson TM-T20"), QStringLiteral("usb://Epson"), user, user.value_or(Settings{}), {}});
  return sp;
}

struct TenthsCase {
  const char* name;
  double mm;
  std::optional<long> tenths;
};

class PaperTenths : public ::testing::TestWithParam<TenthsCase> {};

TEST_P(PaperTenths, RoundsHalfAwayAndKeepsTheRange) { EXPECT_EQ(paper_tenths(GetParam().mm), GetParam().tenths); }

// Rounding comes before the range check: 0.05 mm is half a tenth and rounds up to 1, 0.04 rounds
// to 0 and is refused, and 3276.75 gives 32767.5, which rounds to 32768, one past the largest.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaperTenths,
    ::testing::Values(TenthsCase{"roll", 80, 800}, TenthsCase{"fraction", 123.4, 1234},
                      TenthsCase{"below_half_a_tenth", 0.04, std::nullopt}, TenthsCase{"half_a_tenth", 0.05, 1},
                      TenthsCase{"largest", 3276.7, 32767}, TenthsCase{"rounds_past_largest", 3276.75, std::nullopt},
                      TenthsCase{"negative", -80, std::nullopt}, TenthsCase{"nan", std::nan(""), std::nullopt},
                      TenthsCase{"infinite", std::numeric_limits<double>::infinity(), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PaperForm, FirstJobAddsTheFormSelectsItAndTheDropRestores) {
  auto sp = spooler_with_caixa();
  {
    PaperFormGuard guard = ensure_paper_form(sp, kCaixa, 80, 123.4);
    EXPECT_TRUE(guard.changed());
    EXPECT_EQ(guard.printer_name(), kCaixa);
    EXPECT_EQ(guard.saved(), kUserOwn);
    // The handle is closed before the guard is returned, so none stays open while the job prints.
    EXPECT_EQ(sp->calls(), QStringList({"open Caixa", "read_user Caixa", "set_form Caixa", "add_form Caixa",
                                        "driver_settings Caixa", "write_user Caixa", "close Caixa"}));
    auto p = sp->printer(kCaixa);
    const Form& form = p->forms.at(PAPER_FORM_NAME);
    EXPECT_EQ(form.width_um, 80000);
    EXPECT_EQ(form.height_um, 123400);
    // Media is replaced in its place, print-quality is kept and the other two entries are
    // appended.
    const Settings expected = {{"media", "Custom.80x123.4mm"},
                               {"print-quality", "5"},
                               {"orientation-requested", "3"},
                               {"PageSize", "Custom.80x123.4mm"}};
    EXPECT_EQ(p->user, expected);
  }
  EXPECT_EQ(sp->printer(kCaixa)->user, kUserOwn);
  EXPECT_EQ(sp->open_handles(), 0);

  // The form stays and the next job updates it.
  PaperFormGuard next = ensure_paper_form(sp, kCaixa, 80.04, 50);
  EXPECT_EQ(sp->calls().count("add_form Caixa"), 1);
  // The form keeps 80.04 mm as 80040 micrometres, while the media name goes only to the tenth:
  // 800.4 rounds to 800 and reads 80.
  EXPECT_EQ(sp->printer(kCaixa)->forms.at(PAPER_FORM_NAME).width_um, 80040);
  EXPECT_EQ(sp->printer(kCaixa)->user->front().second, QStringLiteral("Custom.80x50mm"));
}

TEST(PaperForm, UserWithoutOwnSettingsHasNoneAgainAfterTheJob) {
  auto sp = spooler_with_caixa(std::nullopt);
  {
    PaperFormGuard guard = ensure_paper_form(sp, kCaixa, 80, 200);
    EXPECT_TRUE(guard.changed());
    EXPECT_EQ(guard.saved(), std::nullopt);
    EXPECT_TRUE(sp->printer(kCaixa)->user.has_value());
  }
  // An absent setting must come back as absent; an empty list would still count as settings of the
  // user's own.
  EXPECT_EQ(sp->printer(kCaixa)->user, std::nullopt);
}

struct InactiveCase {
  const char* name;
  std::optional<QString> printer;
  double width;
  QStringList calls;
};

class InactiveGuard : public ::testing::TestWithParam<InactiveCase> {};

TEST_P(InactiveGuard, ChangesNothingAndDropsQuietly) {
  auto sp = spooler_with_caixa();
  {
    PaperFormGuard guard = ensure_paper_form(sp, GetParam().printer, GetParam().width, 100);
    EXPECT_FALSE(guard.changed());
    EXPECT_TRUE(guard.printer_name().isEmpty());
  }
  EXPECT_EQ(sp->calls(), GetParam().calls);
  EXPECT_EQ(sp->printer(kCaixa)->user, kUserOwn);
}

// A blank name or a width that gives no tenths stops before the printer is opened. A name with
// spaces around it is passed on untrimmed, hence the double space in the last log entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, InactiveGuard,
    ::testing::Values(InactiveCase{"no_printer", std::nullopt, 80, {}},
                      InactiveCase{"blank_printer", QStringLiteral("  \t"), 80, {}},
                      InactiveCase{"tiny_width", kCaixa, 0.04, {}}, InactiveCase{"negative_width", kCaixa, -1, {}},
                      InactiveCase{"missing_printer", QStringLiteral("Nenhuma"), 80, {"open Nenhuma"}},
                      InactiveCase{"spaces_make_another_name", QStringLiteral(" Caixa "), 80, {"open  Caixa "}}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusalCase {
  const char* name;
  std::vector<Op> failing;
  // True when the refusal comes after the form was added; the form then stays on the printer.
  bool form_defined;
};

class SpoolerRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SpoolerRefusal, LeavesTheUserSettingsAloneAndTheDropDoesNothing) {
  auto sp = spooler_with_caixa();
  for (Op op : GetParam().failing) sp->fail(op);
  {
    PaperFormGuard guard = ensure_paper_form(sp, kCaixa, 80, 100);
    EXPECT_FALSE(guard.changed());
    EXPECT_EQ(guard.printer_name(), kCaixa);
  }
  EXPECT_EQ(sp->printer(kCaixa)->user, kUserOwn);
  EXPECT_EQ(sp->printer(kCaixa)->forms.count(PAPER_FORM_NAME), GetParam().form_defined ? 1u : 0u);
  // A failing write is logged too, so the one entry is the refused attempt. A second would mean
  // that the drop tried to restore settings that were never changed.
  EXPECT_EQ(sp->calls().count("write_user Caixa"), GetParam().failing == std::vector<Op>{Op::WriteUser} ? 1 : 0);
  EXPECT_EQ(sp->open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoolerRefusal,
                         ::testing::Values(RefusalCase{"add_form", {Op::AddForm}, false},
                                           RefusalCase{"driver_settings", {Op::DriverSettings}, true},
                                           RefusalCase{"write_user", {Op::WriteUser}, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PaperForm, FailedReadSavesNothingButTheJobGoesOn) {
  auto sp = spooler_with_caixa();
  sp->fail(Op::ReadUser);
  PaperFormGuard guard = ensure_paper_form(sp, kCaixa, 80, 100);
  EXPECT_TRUE(guard.changed());
  // A failed read looks the same here as a user with no settings of their own.
  EXPECT_EQ(guard.saved(), std::nullopt);
}

TEST(PaperForm, PrinterRemovedDuringTheJobRestoresNothing) {
  auto sp = spooler_with_caixa();
  PaperFormGuard guard = ensure_paper_form(sp, kCaixa, 80, 100);
  sp->remove_printer(kCaixa);
  guard.release();
  // The restore ends at the failed open, with no write after it.
  EXPECT_EQ(sp->calls().back(), QStringLiteral("open Caixa"));
  EXPECT_EQ(sp->open_handles(), 0);
}

TEST(PaperForm, MovedGuardRestoresOnce) {
  auto sp = spooler_with_caixa();
  {
    PaperFormGuard a = ensure_paper_form(sp, kCaixa, 80, 100);
    PaperFormGuard b = std::move(a);
    PaperFormGuard c;
    // The duty to restore has passed from a to b to c, so the two moved-from guards must do
    // nothing when the block ends.
    c = std::move(b);
  }
  EXPECT_EQ(sp->calls().count("write_user Caixa"), 2);  // the job's settings, then the restore
  EXPECT_EQ(sp->printer(kCaixa)->user, kUserOwn);
}

TEST(PaperForm, OverlappingJobsOnOnePrinterGiveBackTheUsersOwnSettings) {
  auto sp = spooler_with_caixa();
  PaperFormGuard first = ensure_paper_form(sp, kCaixa, 80, 100);
  PaperFormGuard second = ensure_paper_form(sp, kCaixa, 80, 200);
  // The second job did not take the first job's paper for the user's settings.
  EXPECT_EQ(second.saved(), kUserOwn);
  // The second job still prints, so this release must leave its 80 by 200 paper selected.
  first.release();
  EXPECT_EQ(sp->printer(kCaixa)->user->front().second, QStringLiteral("Custom.80x200mm"));
  second.release();
  EXPECT_EQ(sp->printer(kCaixa)->user, kUserOwn);

  // A later job starts a new saving.
  PaperFormGuard third = ensure_paper_form(sp, kCaixa, 80, 100);
  EXPECT_EQ(third.saved(), kUserOwn);
}

TEST(PaperForm, OverlapWhereOnlyTheLaterJobChangedStillRestores) {
  auto sp = spooler_with_caixa();
  // The refusal lasts until it is switched off below. The first guard therefore changes nothing,
  // yet still counts as an open job on this printer.
  sp->fail(Op::WriteUser);
  PaperFormGuard first = ensure_paper_form(sp, kCaixa, 80, 100);
  sp->fail(Op::WriteUser, false);
  PaperFormGuard second = ensure_paper_form(sp, kCaixa, 80, 200);
  second.release();
  EXPECT_NE(sp->printer(kCaixa)->user, kUserOwn);  // the first job still prints
  // The last guard to go restores, even though the change was made by the other one.
  first.release();
  EXPECT_EQ(sp->printer(kCaixa)->user, kUserOwn);
}

}  // namespace
}  // namespace zuv::print
