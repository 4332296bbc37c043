#include "stockimport/core/import/import_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/platform/utf8_path.h"
#include "common/testing/settable_clock.h"
#include "common/time/day_date.h"
#include "stockimport/core/db/odbc_connection.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/error_list.h"
#include "stockimport/core/workbook/workbook.h"
#include "stockimport/tests/db/no_savepoints_connection.h"
#include "stockimport/tests/db/test_support.h"
#include "stockimport/tests/import/clinic_fixture.h"
#include "stockimport/tests/import/recording_observer.h"

namespace stockimport {
namespace {

namespace fs = std::filesystem;
using test_support::RecordingObserver;

// The runs' clock: a day of its own, so that no run's day ends in a test, as
// the system's would at midnight (ARunAcrossMidnightDatesEachRowByItsBooking
// lets one end).
const common::test_support::SettableClock kClock(common::ToDayDateTime({2026, 3, 14, 10, 30, 0}));

std::string Today() { return common::FormatYymmdd(kClock.Today()); }
std::string Doc(int sequence) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", sequence);
  return "JH" + Today() + digits;
}

// The database refuses each document line for which `condition` (on the
// line as new.<column>) holds, for a reason spanning two lines, by the
// trigger `name`.
void RefuseLinesWhere(ClinicFixture& clinic, const std::string& name, const std::string& condition) {
  if (clinic.GetBackend() == ClinicFixture::Backend::kSqlite) {
    clinic.Db().Execute("create trigger " + name + " before insert on hdmx when " + condition +
                        " begin select raise(abort, 'line\n"
                        "refused'); end");
  } else {
    clinic.Db().Execute("create or replace function " + name + "() returns trigger as $$ begin if " + condition +
                        " then raise exception E'line\\r\\nrefused'; end if; return new; end $$ language "
                        "plpgsql");
    clinic.Db().Execute("create trigger " + name + " before insert on hdmx for each row execute function " + name +
                        "()");
  }
}

// The database refuses the document lines of drug `code` (trigger refuse_<code>).
void RefuseLinesOf(ClinicFixture& clinic, const std::string& code) {
  RefuseLinesWhere(clinic, "refuse_" + code, "new.code='" + code + "'");
}

// Each case runs on the program's backend twice: as it is, and as a database
// without savepoints (Jet) looks, where a row that fails is undone by booking
// the run again without it.
struct RunSetup {
  ClinicFixture::Backend backend;
  ClinicFixture::Savepoints savepoints;
};

class ImportRunTest : public testing::TestWithParam<RunSetup> {
 protected:
  ImportResult Run(const std::string& workbook, const std::string& sheet = "Sheet1") {
    std::string path = workbook.empty() ? "" : ClinicFixture::Workbook(workbook).string();
    return RunImport(clinic_.Db(), clinic_.Folder(), path, sheet, observer_, {}, kClock);
  }
  double Number(const std::string& sql) { return std::stod(clinic_.Scalar(sql)); }
  void RefuseLinesOf(const std::string& code) { stockimport::RefuseLinesOf(clinic_, code); }

  ClinicFixture clinic_{GetParam().backend, {}, GetParam().savepoints};
  RecordingObserver observer_;
};

TEST_P(ImportRunTest, BooksAWholeWorksheetAsOneDocument) {
  ImportResult r = Run("import_main.xls");
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(r.state.documentNumber, Doc(0));
  EXPECT_EQ(r.state.PostedCount, 4);
  EXPECT_EQ(r.state.ErrorCount, 0);
  EXPECT_EQ(r.state.EmptyCount, 2);
  EXPECT_DOUBLE_EQ(r.state.DocumentTotal, 45.0);

  // Status texts: the last one is the count after the last row with a code.
  ASSERT_GE(observer_.statuses.size(), 3u);
  EXPECT_EQ(observer_.statuses[0], "正在导入......");
  EXPECT_EQ(observer_.statuses[1], "有 7条 正在导入......");
  EXPECT_EQ(observer_.statuses.back(), "共7条,正确导入4条,错误0条,空纪录1条,点此查看错误的信息！");
  EXPECT_EQ(observer_.range, 7u);
  EXPECT_EQ(observer_.steps, 5);
  EXPECT_TRUE(observer_.started && observer_.rowsEnded && observer_.ended);

  // Two rows of one drug, expiry and batch make one stock row holding both quantities.
  EXPECT_EQ(clinic_.Scalar("select count(*) from kcmx where bh='1001'"), "1");
  EXPECT_DOUBLE_EQ(Number("select kc from kcmx where bh='1001'"), 15);
  EXPECT_EQ(clinic_.Scalar("select pkcode from kcmx where bh='1001'"), Today() + "0000");
  EXPECT_EQ(clinic_.Scalar("select yxq from kcmx where bh='1001'"), "2027-01-31");
  EXPECT_EQ(clinic_.Scalar("select scrq from kcmx where bh='1001'"), "2025-01-01");
  EXPECT_EQ(clinic_.Scalar("select gg from kcmx where bh='1001'"), "*");
  EXPECT_EQ(clinic_.Scalar("select ph from kcmx where bh='1003'"), "B3");
  // A row without dates: the zero date in the stock row, NULL in the document line.
  EXPECT_EQ(clinic_.Scalar("select yxq from kcmx where bh='1002' and ph='B2'"), "1899-12-30");
  EXPECT_EQ(clinic_.Scalar("select mc from kcmx where bh='1002' and ph='B2'"), "布洛芬缓释胶囊");
  EXPECT_EQ(clinic_.Scalar("select dw from kcmx where bh='1002' and ph='B2'"), "盒");
  EXPECT_EQ(clinic_.Scalar("select count(*) from hdmx where code='1002' and yxq is null and scrq is null"), "1");

  // Document lines numbered from 0 in booking order.
  EXPECT_EQ(clinic_.Count("hdmx"), 4);
  EXPECT_EQ(clinic_.Scalar("select code from hdmx where lsh='" + Doc(0) + "0'"), "1001");
  EXPECT_EQ(clinic_.Scalar("select code from hdmx where lsh='" + Doc(0) + "2'"), "1002");
  EXPECT_EQ(clinic_.Scalar("select code from hdmx where lsh='" + Doc(0) + "3'"), "1003");
  EXPECT_DOUBLE_EQ(Number("select je from hdmx where lsh='" + Doc(0) + "1'"), 15);

  // Prices: the second 1001 row averages with the first one's stock.
  EXPECT_DOUBLE_EQ(Number("select cxj from product where Proid='1001'"), 2.67);
  EXPECT_DOUBLE_EQ(Number("select jhj from product where Proid='1001'"), 3);
  EXPECT_DOUBLE_EQ(Number("select cxj from product where Proid='1002'"), 1.1);
  EXPECT_DOUBLE_EQ(Number("select cxj from product where Proid='1003'"), 7.77);

  // The header.
  EXPECT_EQ(clinic_.Scalar("select djh from hd"), Doc(0));
  EXPECT_DOUBLE_EQ(Number("select yfje from hd"), 45);
  EXPECT_DOUBLE_EQ(Number("select sfje from hd"), 45);
  EXPECT_EQ(clinic_.Scalar("select ghsmc from hd"), "默认供货商");
  EXPECT_EQ(clinic_.Scalar("select remark from hd"), "批量导入");

  EXPECT_EQ(clinic_.ErrorListFile(),
            "以下是导入错误的信息！\r\n信息错误 药品编码--9999；批号---B9；有效期---2027-06-30 药品资料不存在\r\n");
}

TEST_P(ImportRunTest, ARowThatCannotBeReadRollsBackTheWholeRun) {
  struct Case {
    const char* workbook;
    const char* listAfterTitle;  // ends with the row where the run stopped, as Excel numbers it
  } cases[] = {
      {"import_bad_date.xls", "第3行导入失败：第3行\"有效期至\"列的值\"not a date\"不是日期"},
      // Row 1 is empty: the header stands in row 2, the first row of the used range.
      {"import_header_row2.xls", "第4行导入失败：第4行\"有效期至\"列的值\"not a date\"不是日期"},
      // A title and a line of details above the header (row 3): the rows keep Excel's numbers.
      {"import_title_row.xls",
       "信息错误 药品编码--9999；批号---T9；有效期---2027-06-30 药品资料不存在\r\n"
       "第6行导入失败：第6行\"有效期至\"列的值\"not a date\"不是日期"},
  };
  for (const Case& c : cases) {
    ImportResult r = Run(c.workbook);
    EXPECT_EQ(r.outcome, ImportOutcome::kRolledBack) << c.workbook << ": " << r.failureText;
    EXPECT_EQ(clinic_.Count("hd"), 0) << c.workbook;
    EXPECT_EQ(clinic_.Count("hdmx"), 0) << c.workbook;
    EXPECT_EQ(clinic_.Count("kcmx"), 2) << c.workbook;
    EXPECT_DOUBLE_EQ(Number("select cxj from product where Proid='1001'"), 2.0) << c.workbook;
    EXPECT_EQ(clinic_.ErrorListFile(), std::string("以下是导入错误的信息！\r\n") + c.listAfterTitle + "\r\n")
        << c.workbook;
  }
}

// A day count means the same day whatever the cell's format: date cells and
// plain numbers alike are the zero date plus the count, 0 is no date, and the
// date is the count's whole-day part.
TEST_P(ImportRunTest, DatesMeanTheSameDayWhateverTheCellsFormat) {
  ImportResult r = Run("import_dates.xls");
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(r.state.PostedCount, 5);
  struct Case {
    const char *code, *batch, *stockExpiry, *lineExpiry;
  } cases[] = {
      {"1001", "ZERO", "1899-12-30", ""},  // a date cell holding 0: no date
      {"1002", "TEN", "1900-01-09", "1900-01-09"},
      {"1003", "TEN", "1900-01-09", "1900-01-09"},
      {"1004", "MIDNIGHT", "2027-06-30", "2027-06-30"},  // 23:59:59.6
      {"1001", "MIDNIGHT", "2027-06-30", "2027-06-30"},  // 23:59:59.99
  };
  for (const Case& c : cases) {
    std::string where = std::string(" where bh='") + c.code + "' and ph='" + c.batch + "'";
    EXPECT_EQ(clinic_.Scalar("select yxq from kcmx" + where), c.stockExpiry) << c.code << " " << c.batch;
    EXPECT_EQ(clinic_.Scalar(std::string("select yxq from hdmx where code='") + c.code + "' and ph='" + c.batch + "'"),
              c.lineExpiry)
        << c.code << " " << c.batch;
  }
  EXPECT_EQ(clinic_.Scalar("select count(*) from hdmx where ph='ZERO' and scrq is null"), "1");
  EXPECT_EQ(clinic_.ErrorListFile(), "以下是导入错误的信息！\r\n");
}

TEST_P(ImportRunTest, AFailingBookingUndoesOnlyItsRow) {
  RefuseLinesOf("1004");
  ImportResult r = Run("import_failing_rows.xls");
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(r.state.PostedCount, 2);
  EXPECT_EQ(r.state.ErrorCount, 1);
  // The stock increase of the refused row is gone with it, and line numbers stay unique.
  EXPECT_EQ(clinic_.Scalar("select count(*) from kcmx where bh='1004'"), "0");
  EXPECT_DOUBLE_EQ(Number("select cxj from product where Proid='1004'"), 3.0);
  EXPECT_EQ(clinic_.Scalar("select code from hdmx where lsh='" + Doc(0) + "1'"), "1002");
  EXPECT_DOUBLE_EQ(Number("select yfje from hd"), 5);
  std::string list = clinic_.ErrorListFile();
  EXPECT_NE(list.find("\r\n信息错误 药品编码--1004；批号---B4；有效期---2027-02-28 入库失败："), std::string::npos)
      << list;
  // The reason (ours spans two lines, the driver adds lines of its own) stays on its row's line.
  EXPECT_NE(list.find("line refused"), std::string::npos) << list;
  size_t lines = 0;
  std::string bare = list;
  for (size_t at; (at = bare.find("\r\n")) != std::string::npos; ++lines) bare.erase(at, 2);
  EXPECT_EQ(bare.find_first_of("\r\n"), std::string::npos) << list;
  EXPECT_EQ(lines, 2u) << list;
  EXPECT_EQ(observer_.statuses.back(), "共3条,正确导入2条,错误1条,空纪录0条,点此查看错误的信息！");
}

// Another program's codes of today in another shape (eleven-character
// document numbers, nine-digit stock-row keys) neither stop the run nor fail
// its new stock rows: the codes are drawn as on an empty day.
TEST_P(ImportRunTest, CodesOfAnotherShapeStoredTodayChangeNothing) {
  clinic_.Db().Execute("insert into hd(djh) values(:d)", {{"d", db::Value::Text("JH" + Today() + "001")}});
  clinic_.Db().Execute("insert into kcmx(pkcode,bh,CkNum) values(:k,'X','001')",
                       {{"k", db::Value::Text(Today() + "001")}});
  ImportResult r = Run("import_main.xls");
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(r.state.documentNumber, Doc(0));
  EXPECT_EQ(r.state.PostedCount, 4);
  EXPECT_EQ(r.state.ErrorCount, 0);
  EXPECT_EQ(clinic_.Scalar("select pkcode from kcmx where bh='1001'"), Today() + "0000");
}

TEST_P(ImportRunTest, AnEmptyWorksheetStillWritesItsHeader) {
  ImportResult r = Run("import_header_only.xls");
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(clinic_.Count("hd"), 1);
  EXPECT_DOUBLE_EQ(Number("select yfje from hd"), 0);
  EXPECT_EQ(observer_.statuses.back(), "有 0条 正在导入......");
}

TEST_P(ImportRunTest, TwoRunsDrawTwoDocumentNumbers) {
  ImportResult first = Run("import_failing_rows.xls");
  ImportResult second = Run("import_header_only.xls");
  EXPECT_EQ(first.state.documentNumber, Doc(0));
  EXPECT_EQ(second.state.documentNumber, Doc(1));
  EXPECT_EQ(second.state.PostedCount, 0);
  EXPECT_EQ(clinic_.ErrorListFile(), "以下是导入错误的信息！\r\n");
}

// A check takes every step of a real run in its transaction and rolls it
// back: the same counts, texts and list, nothing booked, the error list file
// as it was, and the codes it drew are drawn again by the next real run.
TEST_P(ImportRunTest, ACheckReportsTheRealRunAndBooksNothing) {
  std::ofstream(clinic_.Folder() / common::PathFromUtf8("未导入库存信息.txt"), std::ios::binary) << "earlier list\r\n";
  struct Case {
    const char* workbook;
    ImportOutcome outcome;
  } cases[] = {{"import_main.xls", ImportOutcome::kCommitted}, {"import_bad_date.xls", ImportOutcome::kRolledBack}};
  for (const Case& c : cases) {
    RecordingObserver observer;
    ImportResult check = RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook(c.workbook).string(),
                                   "Sheet1", observer, ImportOptions{.check = true}, kClock);
    EXPECT_EQ(check.outcome, c.outcome) << c.workbook << ": " << check.failureText;
    EXPECT_EQ(check.state.documentNumber, Doc(0)) << c.workbook;
    EXPECT_EQ(clinic_.Count("hd"), 0) << c.workbook;
    EXPECT_EQ(clinic_.Count("hdmx"), 0) << c.workbook;
    EXPECT_EQ(clinic_.Count("kcmx"), 2) << c.workbook;
    EXPECT_DOUBLE_EQ(Number("select cxj from product where Proid='1001'"), 2.0) << c.workbook;
    EXPECT_EQ(clinic_.ErrorListFile(), "earlier list\r\n") << c.workbook;
  }

  RecordingObserver checked;
  ImportResult check = RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook("import_main.xls").string(),
                                 "Sheet1", checked, ImportOptions{.check = true}, kClock);
  ImportResult real = Run("import_main.xls");
  ASSERT_EQ(real.outcome, ImportOutcome::kCommitted) << real.failureText;
  EXPECT_EQ(real.state.documentNumber, Doc(0));
  EXPECT_EQ(clinic_.Scalar("select pkcode from kcmx where bh='1001'"), Today() + "0000");
  EXPECT_EQ(checked.statuses, observer_.statuses);
  EXPECT_EQ(ErrorList(check.state), ErrorList(real.state));
  EXPECT_EQ(check.state.PostedCount, real.state.PostedCount);
  EXPECT_DOUBLE_EQ(check.state.DocumentTotal, real.state.DocumentTotal);
}

// The history beside the program: its lines as text; "<missing>" when none.
std::string HistoryText(const fs::path& folder) {
  std::ifstream in(folder / "StockImport.history", std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A run that crosses midnight: the document number is the one drawn at its
// start, of the day before; each row takes the day of its own booking (its
// line's rq, a new stock row's key), and the header the day after the last row.
TEST_P(ImportRunTest, ARunAcrossMidnightDatesEachRowByItsBooking) {
  common::test_support::SettableClock clock(common::ToDayDateTime({2026, 12, 16, 23, 59, 59}));
  // Midnight strikes once the first row is booked.
  struct MidnightObserver : RecordingObserver {
    explicit MidnightObserver(common::test_support::SettableClock& clock) : clock(clock) {}
    void StatusChanged(const std::string& text) override {
      RecordingObserver::StatusChanged(text);
      if (text.find("正确导入1条") != std::string::npos) clock.Set(common::ToDayDateTime({2026, 12, 17}));
    }
    common::test_support::SettableClock& clock;
  } observer(clock);
  ImportResult r = RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook("import_main.xls").string(),
                             "Sheet1", observer, {}, clock);
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(r.state.documentNumber, "JH2612160000");
  const std::string doc = r.state.documentNumber;
  // 1001 was booked before midnight, its second row (a match) and 1002, 1003 after it.
  EXPECT_EQ(clinic_.Scalar("select rq from hdmx where lsh='" + doc + "0'"), "2026-12-16");
  EXPECT_EQ(clinic_.Scalar("select rq from hdmx where lsh='" + doc + "3'"), "2026-12-17");
  EXPECT_EQ(clinic_.Scalar("select count(*) from hdmx where djh='" + doc + "' and rq='2026-12-17'"), "3");
  EXPECT_EQ(clinic_.Scalar("select pkcode from kcmx where bh='1001'"), "2612160000");
  EXPECT_EQ(clinic_.Scalar("select pkcode from kcmx where bh='1002' and ph='B2'"), "2612170000");
  EXPECT_EQ(clinic_.Scalar("select pkcode from kcmx where bh='1003'"), "2612170001");
  EXPECT_EQ(clinic_.Scalar("select rq from hd"), "2026-12-17");
  EXPECT_EQ(clinic_.Scalar("select djh from hd"), doc);
  EXPECT_NE(HistoryText(clinic_.Folder()).find("\t2026-12-17 00:00:00\t" + doc + "\tSheet1\n"), std::string::npos)
      << HistoryText(clinic_.Folder());

  // The next run, on the new day, numbers its document on that day.
  RecordingObserver next;
  next.importAgain = true;
  EXPECT_EQ(RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook("import_failing_rows.xls").string(),
                      "Sheet1", next, {}, clock)
                .state.documentNumber,
            "JH2612170000");
}

// A worksheet whose content was committed before is booked again only when
// the user says so, whatever the file's name or format; each commit adds its
// line to the history, a check does not.
TEST_P(ImportRunTest, TheSameContentCommittedBeforeIsAskedAbout) {
  ImportResult first = Run("import_main.xls");
  ASSERT_EQ(first.outcome, ImportOutcome::kCommitted) << first.failureText;
  EXPECT_TRUE(observer_.asked.empty());
  const std::string history = HistoryText(clinic_.Folder());
  ASSERT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
  const std::string digest = history.substr(0, history.find('\t'));
  EXPECT_EQ(digest.size(), 64u) << history;
  EXPECT_NE(history.find("\t" + Doc(0) + "\tSheet1\n"), std::string::npos) << history;

  // Its .xlsx twin holds the same cells: asked about, answered No.
  std::ofstream(clinic_.Folder() / common::PathFromUtf8("未导入库存信息.txt"), std::ios::binary) << "earlier list\r\n";
  RecordingObserver declining;
  ImportResult declined =
      RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook("import_main.xlsx").string(), "sheet1",
                declining, {}, kClock);
  EXPECT_EQ(declined.outcome, ImportOutcome::kAlreadyImported);
  ASSERT_EQ(declining.asked.size(), 1u);
  EXPECT_EQ(declining.asked[0].documentNumber, Doc(0));
  EXPECT_EQ(declining.asked[0].digest, digest);
  EXPECT_EQ(history.find("\t" + declining.asked[0].time + "\t"), 64u) << history;
  EXPECT_EQ(clinic_.Count("hd"), 1);
  EXPECT_EQ(clinic_.Count("hdmx"), 4);
  EXPECT_EQ(clinic_.ErrorListFile(), "earlier list\r\n");
  EXPECT_EQ(HistoryText(clinic_.Folder()), history);

  // A check asks too, and records nothing.
  RecordingObserver checking;
  checking.importAgain = true;
  ImportResult check = RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook("import_main.xls").string(),
                                 "Sheet1", checking, ImportOptions{.check = true}, kClock);
  EXPECT_EQ(check.outcome, ImportOutcome::kCommitted);
  EXPECT_EQ(checking.asked.size(), 1u);
  EXPECT_EQ(HistoryText(clinic_.Folder()), history);

  // Answered Yes: booked again, and recorded again.
  observer_.importAgain = true;
  ImportResult again = Run("import_main.xls");
  ASSERT_EQ(again.outcome, ImportOutcome::kCommitted) << again.failureText;
  EXPECT_EQ(again.state.documentNumber, Doc(1));
  EXPECT_DOUBLE_EQ(Number("select kc from kcmx where bh='1001'"), 30);
  const std::string twice = HistoryText(clinic_.Folder());
  EXPECT_EQ(twice.substr(0, history.size()), history);
  EXPECT_NE(twice.find(digest + "\t", history.size()), std::string::npos) << twice;

  // Other content is not asked about.
  RecordingObserver other;
  EXPECT_EQ(RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook("import_failing_rows.xls").string(),
                      "Sheet1", other, {}, kClock)
                .outcome,
            ImportOutcome::kCommitted);
  EXPECT_TRUE(other.asked.empty());
}

// The record of a commit goes into the history before the commit, while the
// lock is held; a commit that then fails takes it back, so the content is
// not taken for booked, and a later run books it without asking.
TEST_P(ImportRunTest, ACommitThatFailsLeavesNoRecordInTheHistory) {
  const fs::path file = clinic_.Folder() / "StockImport.history";
  const std::string earlier = std::string(64, 'a') + "\t2026-01-01 00:00:00\tJH2601010000\tSheet1\n";
  std::ofstream(file, std::ios::binary) << earlier;
  // The header's insert leaves a row that breaks a constraint checked only at the commit.
  for (const char* drop : {"drop table if exists trap", "drop table if exists trapped"}) clinic_.Db().Execute(drop);
  clinic_.Db().Execute("create table trapped(id integer primary key)");
  clinic_.Db().Execute("create table trap(ref integer references trapped(id) deferrable initially deferred)");
  if (GetParam().backend == ClinicFixture::Backend::kSqlite) {
    clinic_.Db().Execute("PRAGMA foreign_keys = ON");
    clinic_.Db().Execute("create trigger trap_hd after insert on hd begin insert into trap values(1); end");
  } else {
    clinic_.Db().Execute(
        "create or replace function trap_hd() returns trigger as $$ begin insert into trap values(1); return new; "
        "end $$ language plpgsql");
    clinic_.Db().Execute("create trigger trap_hd after insert on hd for each row execute function trap_hd()");
  }
  ImportResult failed = Run("import_main.xls");
  EXPECT_EQ(failed.outcome, ImportOutcome::kRolledBack) << failed.failureText;
  EXPECT_EQ(HistoryText(clinic_.Folder()), earlier);
  EXPECT_EQ(clinic_.Count("hd"), 0);

  clinic_.Db().Execute(GetParam().backend == ClinicFixture::Backend::kSqlite ? "drop trigger trap_hd"
                                                                             : "drop trigger trap_hd on hd");
  for (const char* drop : {"drop table trap", "drop table trapped"}) clinic_.Db().Execute(drop);
  ImportResult booked = Run("import_main.xls");
  ASSERT_EQ(booked.outcome, ImportOutcome::kCommitted) << booked.failureText;
  EXPECT_TRUE(observer_.asked.empty());
  EXPECT_EQ(HistoryText(clinic_.Folder()).rfind(earlier, 0), 0u);
  EXPECT_NE(HistoryText(clinic_.Folder()).find("\t" + booked.state.documentNumber + "\tSheet1\n"), std::string::npos);
}

// A history that cannot be read or written never stops an import: the run
// goes on, books, and says what was wrong.
TEST_P(ImportRunTest, AHistoryThatCannotBeUsedNeverBlocks) {
  const fs::path file = clinic_.Folder() / "StockImport.history";
  // Past the read limit: the lines of other content, 5 MiB of them.
  std::string large;
  while (large.size() < size_t{5} << 20)
    large += std::string(64, 'a') + "\t2026-01-01 00:00:00\tJH2601010000\tSheet1\n";
  struct Case {
    const char* name;
    std::string content;  // empty: a folder stands in the file's place
    const char* noteMentions;
    bool recorded;
  } cases[] = {
      {"damaged lines", "not a record\n\n0123\t2026-01-01 00:00:00\tJH\tSheet1", "第1、3行已损坏", true},
      {"cannot be read", "", "无法读取导入记录", false},
      {"larger than the read limit", large, "只核对了其中最近的记录", true},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove_all(file, ignored);
    if (!c.content.empty())
      std::ofstream(file, std::ios::binary) << c.content;
    else
      fs::create_directories(file / "held");
    ImportResult r = Run("import_failing_rows.xls");
    EXPECT_EQ(r.outcome, ImportOutcome::kCommitted) << c.name << ": " << r.failureText;
    ASSERT_FALSE(r.historyNotes.empty()) << c.name;
    EXPECT_NE(r.historyNotes[0].find(c.noteMentions), std::string::npos) << c.name << ": " << r.historyNotes[0];
    if (c.recorded) {
      // The damaged lines stay as they were; the commit is added after them.
      const std::string text = HistoryText(clinic_.Folder());
      const std::string earlier = c.content.back() == '\n' ? c.content : c.content + "\n";
      EXPECT_TRUE(text.substr(0, earlier.size()) == earlier) << c.name;
      EXPECT_NE(text.find("\tSheet1\n", earlier.size()), std::string::npos) << c.name;
    } else {
      ASSERT_EQ(r.historyNotes.size(), 2u) << c.name;
      EXPECT_NE(r.historyNotes[1].find("未能记入"), std::string::npos) << r.historyNotes[1];
    }
  }
}

// The dates are looked at before anything is booked: a batch with another
// expiry on the worksheet or in stock is named and booked as before (a stock
// row per expiry); expired rows are asked about, and No books nothing and
// leaves the error list and the history as they were.
TEST_P(ImportRunTest, DatesAreLookedAtBeforeBooking) {
  common::test_support::SettableClock clock(common::ToDayDateTime({2026, 6, 1, 10}));
  const std::string workbook = ClinicFixture::Workbook("import_batch_expiries.xls").string();
  ImportResult named = RunImport(clinic_.Db(), clinic_.Folder(), workbook, "Sheet1", observer_, {}, clock);
  ASSERT_EQ(named.outcome, ImportOutcome::kCommitted) << named.failureText;
  EXPECT_TRUE(observer_.askedAboutDates.empty());
  std::vector<std::string> texts;
  for (const DateFinding& f : named.dateFindings) texts.push_back(f.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "第2行 药品编码 1002 批号 OLD：同一批号有不同的有效期（本行 2027-12-31；库存 2026-12-31）",
                       "第3行 药品编码 1001 批号 N1：同一批号有不同的有效期（本行 2027-06-30；第4行 2027-07-31）",
                       "第4行 药品编码 1001 批号 N1：同一批号有不同的有效期（本行 2027-07-31；第3行 2027-06-30）",
                   }));
  EXPECT_EQ(named.state.PostedCount, 4);
  EXPECT_EQ(clinic_.Scalar("select count(*) from kcmx where bh='1002' and ph='OLD'"), "2");
  EXPECT_EQ(clinic_.Scalar("select count(*) from kcmx where bh='1001' and ph='N1'"), "2");

  clock.Set(common::ToDayDateTime({2028, 1, 15, 10}));
  std::ofstream(clinic_.Folder() / common::PathFromUtf8("未导入库存信息.txt"), std::ios::binary) << "earlier list\r\n";
  const std::string history = HistoryText(clinic_.Folder());
  RecordingObserver declining;
  declining.importAgain = true;
  declining.bookDespiteDates = false;
  ImportResult declined = RunImport(clinic_.Db(), clinic_.Folder(), workbook, "Sheet1", declining, {}, clock);
  EXPECT_EQ(declined.outcome, ImportOutcome::kDatesNotAccepted);
  ASSERT_EQ(declining.askedAboutDates.size(), 1u);
  EXPECT_EQ(DatesQuestion(declining.askedAboutDates[0]),
            "有4行药品已过有效期或日期有误（第2、3、4、5行），确定导入吗？");
  EXPECT_EQ(clinic_.Count("hd"), 1);
  EXPECT_EQ(clinic_.Count("hdmx"), 4);
  EXPECT_EQ(clinic_.ErrorListFile(), "earlier list\r\n");
  EXPECT_EQ(HistoryText(clinic_.Folder()), history);
}

// A list that cannot be written is reported, committed or rolled back, and the
// earlier run's list is never left looking like this run's.
TEST_P(ImportRunTest, AListThatCannotBeSavedIsReported) {
  const fs::path list = clinic_.Folder() / common::PathFromUtf8("未导入库存信息.txt");
  struct Case {
    const char* name;
    const char* workbook;
    ImportOutcome outcome;
    bool earlierRemovable;
  } cases[] = {
      {"committed", "import_main.xls", ImportOutcome::kCommitted, true},
      {"rolled back", "import_bad_date.xls", ImportOutcome::kRolledBack, true},
      {"rolled back, earlier list stays", "import_bad_date.xls", ImportOutcome::kRolledBack, false},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove_all(list, ignored);
    fs::remove_all(fs::path(list) += ".tmp", ignored);
    if (c.earlierRemovable) {
      std::ofstream(list, std::ios::binary) << "earlier list\r\n";
      fs::create_directory(fs::path(list) += ".tmp");  // the new list cannot be written
    } else {
      // Something in the list's place that can be neither replaced nor removed.
      fs::create_directories(list / "held");
    }
    ImportResult r = Run(c.workbook);
    EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.failureText;
    EXPECT_NE(r.errorListNotSaved.find("无法写入"), std::string::npos) << c.name << ": " << r.errorListNotSaved;
    EXPECT_EQ(r.rejectedRowsNotSaved, "") << c.name << ": " << r.rejectedRowsNotSaved;
    if (c.earlierRemovable) {
      EXPECT_EQ(clinic_.ErrorListFile(), "<missing>") << c.name;
      EXPECT_EQ(r.errorListNotSaved.find("上次"), std::string::npos) << c.name << ": " << r.errorListNotSaved;
    } else {
      EXPECT_NE(r.errorListNotSaved.find("仍是上次导入的错误信息"), std::string::npos) << c.name;
    }
  }
  std::error_code ignored;
  fs::remove_all(list, ignored);
  ImportResult saved = Run("import_header_only.xls");
  EXPECT_EQ(saved.errorListNotSaved, "");
  EXPECT_EQ(saved.rejectedRowsNotSaved, "");
  EXPECT_EQ(clinic_.ErrorListFile(), "以下是导入错误的信息！\r\n");
}

// The rejected rows beside the error list, and their worksheet as our reader reads it.
fs::path RejectedRowsFile(const ClinicFixture& clinic) {
  return clinic.Folder() / common::PathFromUtf8("未导入库存信息.xlsx");
}
workbook::Sheet RejectedRows(const ClinicFixture& clinic) {
  return workbook::Workbook::Open(RejectedRowsFile(clinic)).GetSheet("Sheet1");
}
std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rows the error list rejects come back as a workbook with their cells as
// they were and a reason each; fixed there, it imports again.
TEST_P(ImportRunTest, RejectedRowsAreWrittenBackToBeImportedAgain) {
  RefuseLinesOf("1003");
  ImportResult first = Run("import_main.xls");
  ASSERT_EQ(first.outcome, ImportOutcome::kCommitted) << first.failureText;
  ASSERT_EQ(first.state.PostedCount, 3);
  {
    workbook::Sheet sheet = RejectedRows(clinic_);
    const std::vector<std::string> header{"批号", "药品编码", "备注", "数量", "进价", "有效期至", "生产日期", "原因"};
    ASSERT_EQ(sheet.ColumnCount(), header.size());
    for (size_t column = 0; column < header.size(); ++column)
      EXPECT_EQ(sheet.HeaderCell(column).text, header[column]) << column;
    // In the list's order: the drug the catalogue lacks, then the refused row.
    ASSERT_EQ(sheet.RowCount(), 2u);
    EXPECT_EQ(sheet.Cell(0, 1).text, "9999");
    EXPECT_EQ(sheet.Cell(0, 3).kind, workbook::CellKind::kNumber);
    EXPECT_DOUBLE_EQ(sheet.Cell(0, 3).number, 1);
    EXPECT_EQ(sheet.Cell(0, 5).kind, workbook::CellKind::kDate);
    EXPECT_EQ(common::FormatIsoDate(sheet.Cell(0, 5).number), "2027-06-30");
    EXPECT_EQ(sheet.Cell(0, 6).kind, workbook::CellKind::kBlank);
    EXPECT_EQ(sheet.ReadText(0, 7), "药品资料不存在");
    EXPECT_EQ(sheet.Cell(1, 0).text, " B3 ");  // as the workbook had it, untrimmed
    EXPECT_EQ(sheet.Cell(1, 1).text, "1003");
    EXPECT_DOUBLE_EQ(sheet.Cell(1, 3).number, 0);
    EXPECT_DOUBLE_EQ(sheet.Cell(1, 4).number, 7.77);
    EXPECT_EQ(sheet.ReadText(1, 5), "2028-02-29");
    EXPECT_EQ(sheet.ReadText(1, 7).rfind("入库失败：", 0), 0u) << sheet.ReadText(1, 7);
    EXPECT_NE(sheet.ReadText(1, 7).find("line refused"), std::string::npos) << sheet.ReadText(1, 7);
  }

  clinic_.Db().Execute(GetParam().backend == ClinicFixture::Backend::kSqlite ? "drop trigger refuse_1003"
                                                                             : "drop trigger refuse_1003 on hdmx");
  ImportResult again = RunImport(clinic_.Db(), clinic_.Folder(), common::PathToUtf8(RejectedRowsFile(clinic_)),
                                 "Sheet1", observer_, {}, kClock);
  ASSERT_EQ(again.outcome, ImportOutcome::kCommitted) << again.failureText;
  EXPECT_EQ(again.state.PostedCount, 1);
  EXPECT_EQ(clinic_.Scalar("select ph from kcmx where bh='1003'"), "B3");
  EXPECT_EQ(clinic_.Scalar("select count(*) from hdmx where code='1003'"), "1");
  // The drug still missing is rejected again, its reason in the same column.
  workbook::Sheet sheet = RejectedRows(clinic_);
  EXPECT_EQ(sheet.ColumnCount(), 8u);
  ASSERT_EQ(sheet.RowCount(), 1u);
  EXPECT_EQ(sheet.Cell(0, 1).text, "9999");
  EXPECT_EQ(sheet.ReadText(0, 7), "药品资料不存在");
}

// A rolled-back run writes the rows it rejected before it stopped, as its list
// has them; the row that stopped it is named in the list, not copied.
TEST_P(ImportRunTest, ARolledBackRunWritesTheRowsItRejected) {
  ImportResult r = Run("import_title_row.xls");
  ASSERT_EQ(r.outcome, ImportOutcome::kRolledBack) << r.failureText;
  workbook::Sheet sheet = RejectedRows(clinic_);
  ASSERT_EQ(sheet.RowCount(), 1u);
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("药品编码")), "9999");
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("原因")), "药品资料不存在");

  ImportResult none = Run("import_bad_date.xls");
  ASSERT_EQ(none.outcome, ImportOutcome::kRolledBack) << none.failureText;
  EXPECT_FALSE(fs::exists(RejectedRowsFile(clinic_)));
}

// The workbook goes with the list beside it: a run that saves a list without
// rejected rows removes it, a run that leaves the list alone (a check
// included) leaves the workbook alone.
TEST_P(ImportRunTest, TheRejectedRowsWorkbookGoesWithTheErrorList) {
  struct Case {
    const char* name;
    const char* workbook;
    const char* sheet;
    bool check;
    bool stays;
  } cases[] = {
      {"no rejected rows", "import_header_only.xls", "Sheet1", false, false},
      {"no workbook path", "", "Sheet1", false, false},
      {"workbook not opened", "missing.xls", "Sheet1", false, true},
      {"no such worksheet", "import_main.xls", "Missing", false, true},
      {"check with rejected rows", "import_main.xls", "Sheet1", true, true},
      {"check without rejected rows", "import_header_only.xls", "Sheet1", true, true},
  };
  const fs::path rejected = RejectedRowsFile(clinic_);
  for (const Case& c : cases) {
    std::ofstream(rejected, std::ios::binary) << "earlier rows";
    std::string path = *c.workbook ? ClinicFixture::Workbook(c.workbook).string() : "";
    RecordingObserver observer;
    ImportResult r =
        RunImport(clinic_.Db(), clinic_.Folder(), path, c.sheet, observer, ImportOptions{.check = c.check}, kClock);
    EXPECT_EQ(r.errorListNotSaved, "") << c.name;
    EXPECT_EQ(r.rejectedRowsNotSaved, "") << c.name;
    if (c.stays)
      EXPECT_EQ(FileText(rejected), "earlier rows") << c.name;
    else
      EXPECT_FALSE(fs::exists(rejected)) << c.name;
  }
}

// A workbook that cannot be written or removed is reported beside the list,
// and the earlier run's workbook is never left looking like this run's.
TEST_P(ImportRunTest, ARejectedRowsWorkbookThatCannotBeSavedIsReported) {
  const fs::path rejected = RejectedRowsFile(clinic_);
  struct Case {
    const char* name;
    const char* workbook;
    bool earlierRemovable;
    const char* reason;
  } cases[] = {
      {"cannot be written", "import_main.xls", true, "无法写入"},
      {"cannot be written, earlier stays", "import_main.xls", false, "无法写入"},
      {"cannot be removed", "import_header_only.xls", false, "无法删除"},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove_all(rejected, ignored);
    fs::remove_all(fs::path(rejected) += ".tmp", ignored);
    if (c.earlierRemovable) {
      std::ofstream(rejected, std::ios::binary) << "earlier rows";
      fs::create_directory(fs::path(rejected) += ".tmp");  // the new workbook cannot be written
    } else {
      fs::create_directories(rejected / "held");
    }
    RecordingObserver observer;
    observer.importAgain = true;  // the same worksheet, booked once per case
    ImportResult r = RunImport(clinic_.Db(), clinic_.Folder(), ClinicFixture::Workbook(c.workbook).string(), "Sheet1",
                               observer, {}, kClock);
    EXPECT_EQ(r.outcome, ImportOutcome::kCommitted) << c.name << ": " << r.failureText;
    EXPECT_NE(clinic_.ErrorListFile(), "<missing>") << c.name;  // the list itself is saved
    EXPECT_EQ(r.errorListNotSaved, "") << c.name;
    const std::string& reason = r.rejectedRowsNotSaved;
    EXPECT_EQ(reason.rfind(std::string(c.reason) + "\"", 0), 0u) << c.name << ": " << reason;
    EXPECT_NE(reason.find("未导入库存信息.xlsx\""), std::string::npos) << c.name << ": " << reason;
    EXPECT_EQ(NotSavedText(r), reason) << c.name;
    if (c.earlierRemovable) {
      EXPECT_FALSE(fs::exists(rejected)) << c.name;
      EXPECT_EQ(reason.find("上次"), std::string::npos) << c.name << ": " << reason;
    } else {
      EXPECT_NE(reason.find("仍是上次导入未导入的行"), std::string::npos) << c.name;
    }
  }
  std::error_code ignored;
  fs::remove_all(rejected, ignored);
  fs::remove_all(fs::path(rejected) += ".tmp", ignored);
}

// Neither file can be saved: each says why in its own field, and the user is
// told both, the list's first.
TEST_P(ImportRunTest, NeitherFileSavedGivesBothReasons) {
  const fs::path list = clinic_.Folder() / common::PathFromUtf8("未导入库存信息.txt");
  const fs::path rejected = RejectedRowsFile(clinic_);
  for (const fs::path& file : {list, rejected}) {
    std::ofstream(file, std::ios::binary) << "earlier";
    fs::create_directory(fs::path(file) += ".tmp");
  }
  ImportResult r = Run("import_main.xls");
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(r.errorListNotSaved, "无法写入\"" + common::PathToUtf8(list) + "\"");
  EXPECT_EQ(r.rejectedRowsNotSaved, "无法写入\"" + common::PathToUtf8(rejected) + "\"");
  EXPECT_EQ(NotSavedText(r), r.errorListNotSaved + "；" + r.rejectedRowsNotSaved);
  EXPECT_FALSE(fs::exists(list));
  EXPECT_FALSE(fs::exists(rejected));
  for (const fs::path& file : {list, rejected}) fs::remove(fs::path(file) += ".tmp");
}

// Without savepoints each failing row costs the run another booking from the
// first row: past kMaxRowsBookedAgain of them the run is rolled back.
TEST_P(ImportRunTest, RowsThatFailAreBookedAgainOnlySoOften) {
  RefuseLinesOf("1004");
  ImportResult r = Run("import_many_failing_rows.xls");
  if (GetParam().savepoints == ClinicFixture::Savepoints::kOn) {
    ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
    EXPECT_EQ(r.state.ErrorCount, 21);
    return;
  }
  ASSERT_EQ(r.outcome, ImportOutcome::kRolledBack) << r.failureText;
  EXPECT_EQ(r.state.ErrorCount, 20);
  EXPECT_EQ(ErrorList(r.state).back(), "导入失败：入库失败的行超过20行，已全部撤销");
  EXPECT_EQ(clinic_.Count("hd"), 0);
  EXPECT_EQ(clinic_.Count("hdmx"), 0);
  EXPECT_EQ(clinic_.Count("kcmx"), 2);
  EXPECT_TRUE(observer_.rowsEnded);
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportRunTest,
                         testing::Values(RunSetup{ProgramFixtureBackend(), ClinicFixture::Savepoints::kOn},
                                         RunSetup{ProgramFixtureBackend(), ClinicFixture::Savepoints::kOff}),
                         [](const auto& info) {
                           return std::string(info.param.backend == ClinicFixture::Backend::kSqlite ? "SQLCipher"
                                                                                                    : "PostgreSQL") +
                                  (info.param.savepoints == ClinicFixture::Savepoints::kOn ? "" : "WithoutSavepoints");
                         });

// Another program holds a lock the run needs, past the run's lock wait: the
// run (or check) is rolled back as kDatabaseInUse, whether the lock holds up
// its first step or one of its rows, which is not taken for that row's fault.
// The run's connection waits 0.3 s here instead of kLockWait.
TEST(ImportRunInUse, ALockHeldByAnotherProgramRollsBackTheRunAsInUse) {
  const bool sqlite = ProgramFixtureBackend() == ClinicFixture::Backend::kSqlite;
  struct Case {
    const char* name;
    const char* otherHolds;  // on the server: a statement of the other program in its transaction
    bool check;
  } cases[] = {
      {"the documents", nullptr, false},
      {"the documents, a check", nullptr, true},
      {"the row of 1002 in the catalogue", "select * from product where Proid='1002' for update", false},
  };
  for (const Case& c : cases) {
    if (sqlite && c.otherHolds) continue;  // SQLite holds the whole file's write lock from the start
    ClinicFixture clinic(ProgramFixtureBackend());
    std::unique_ptr<db::Connection> other, mine;
    if (sqlite) {
      const auto file = clinic.Folder() / "database" / "Zuzorivu.dat";
      other = db::OpenSqliteDatabase(file, "tavimerlonbex");
      mine = db::OpenSqliteDatabase(file, "tavimerlonbex", db::SqliteOptions{std::chrono::milliseconds(300)});
    } else {
      other = db::OpenOdbcDatabase(db::test_support::TestServerLogin());
      mine = db::OpenOdbcDatabase(db::test_support::TestServerLogin());
      mine->Execute("SET lock_timeout = 300");
    }
    other->Begin();
    if (c.otherHolds)
      other->Select(c.otherHolds);
    else
      other->LockTable("hd");
    RecordingObserver observer;
    ImportResult r = RunImport(*mine, clinic.Folder(), ClinicFixture::Workbook("import_main.xls").string(), "Sheet1",
                               observer, ImportOptions{.check = c.check}, kClock);
    other->Rollback();
    EXPECT_EQ(r.outcome, ImportOutcome::kDatabaseInUse) << c.name << ": " << r.failureText;
    EXPECT_EQ(r.state.ErrorCount, 0) << c.name;
    EXPECT_NE(ErrorList(r.state).back().find("导入失败："), std::string::npos) << c.name;
    EXPECT_TRUE(observer.rowsEnded && observer.ended) << c.name;
    EXPECT_EQ(clinic.Count("hd"), 0) << c.name;
    EXPECT_EQ(clinic.Count("hdmx"), 0) << c.name;
    if (c.check)
      EXPECT_EQ(clinic.ErrorListFile(), "<missing>") << c.name;
    else
      EXPECT_NE(clinic.ErrorListFile().find(ErrorList(r.state).back() + "\r\n"), std::string::npos) << c.name;
  }
}

// Another program and the run wait for each other: the database gives the
// run's transaction up at once (a deadlock), and the run books again from
// its start and commits, the observer hearing of each row once.
TEST(ImportRunInUse, ARunLostToADeadlockIsBookedAgain) {
  if (ProgramFixtureBackend() == ClinicFixture::Backend::kSqlite)
    GTEST_SKIP() << "SQLite holds the whole file's write lock from the start: no deadlock";
  ClinicFixture clinic(ProgramFixtureBackend());
  std::unique_ptr<db::Connection> other = db::OpenOdbcDatabase(db::test_support::TestServerLogin());
  other->Begin();
  other->Select("select * from product where Proid='1002' for update");
  std::thread otherProgram([&other] {
    // By now the run holds hd and waits for the row of 1002; the first to
    // wait is the one the server gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    try {
      other->Execute("insert into hd(djh) values('OTHER')");
    } catch (const DatabaseError&) {
    }
    other->Rollback();
  });
  RecordingObserver observer;
  ImportResult r = RunImport(clinic.Db(), clinic.Folder(), ClinicFixture::Workbook("import_main.xls").string(),
                             "Sheet1", observer, {}, kClock);
  otherProgram.join();
  EXPECT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  EXPECT_EQ(r.state.PostedCount, 4);
  EXPECT_EQ(observer.steps, 5);
  EXPECT_EQ(clinic.Count("hd"), 1);
  EXPECT_EQ(clinic.Count("hdmx"), 4);
}

// A database without savepoints that committed the transaction early (as Jet
// does past MaxLocksPerFile locks): its rollback keeps what was written.
class CommittedEarlyConnection final : public db::test_support::NoSavepointsConnection {
 public:
  using NoSavepointsConnection::NoSavepointsConnection;
  void Rollback() override { Real().Commit(); }
};

// A row fails, and the rollback leaves lines of the document behind: the rows
// are not booked again (that would book those lines twice); the run ends
// rolled back, saying so.
TEST(ImportRunWithoutSavepoints, RowsLeftByAnEarlyCommitAreNotBookedAgain) {
  // PostgreSQL aborts the transaction at the failed statement: nothing of it
  // can be committed, early or late.
  if (ProgramFixtureBackend() != ClinicFixture::Backend::kSqlite) GTEST_SKIP() << "SQLite stands in for Jet here";
  ClinicFixture clinic(ProgramFixtureBackend());
  RefuseLinesOf(clinic, "1004");
  CommittedEarlyConnection db(clinic.Db());
  RecordingObserver observer;
  ImportResult r = RunImport(db, clinic.Folder(), ClinicFixture::Workbook("import_failing_rows.xls").string(), "Sheet1",
                             observer, {}, kClock);
  EXPECT_EQ(r.outcome, ImportOutcome::kRolledBack) << r.failureText;
  EXPECT_NE(r.failureText.find("仍有明细留在数据库中"), std::string::npos) << r.failureText;
  EXPECT_EQ(ErrorList(r.state).back(), "导入失败：" + r.failureText);
  EXPECT_EQ(clinic.Scalar("select count(*) from hdmx where code='1001'"), "1");
  EXPECT_EQ(clinic.Count("hdmx"), 1);
}

// Without savepoints a run comes out as the same run with them: rows that
// fail after their first write (a new stock row, a stock increase) leave
// nothing, and the counts, the list, the rejected rows, the status texts, the
// document number and the drawn keys are those of a run that rejected them
// at once. Only the times of the bookings differ.
TEST(ImportRunWithoutSavepoints, ComesOutAsARunWithSavepoints) {
  struct Trace {
    ImportResult result;
    RecordingObserver observer;
    std::string tables, list, rejected;
  };
  auto run = [](ClinicFixture::Savepoints savepoints) {
    Trace trace;
    ClinicFixture clinic(ProgramFixtureBackend(), {}, savepoints);
    // The second row of 1001 raises the stock row its first row made; 1002
    // makes a stock row of its own.
    RefuseLinesWhere(clinic, "refuse_raise", "new.code='1001' and new.sl=5");
    RefuseLinesOf(clinic, "1002");
    trace.result = RunImport(clinic.Db(), clinic.Folder(), ClinicFixture::Workbook("import_main.xls").string(),
                             "Sheet1", trace.observer, {}, kClock);
    for (const char* sql : {"select pkcode,bh,kc,ph,yxq from kcmx order by pkcode",
                            "select lsh,djh,code,sl,jhj,je from hdmx order by lsh", "select djh,yfje,sfje from hd",
                            "select Proid,jhj,cxj from product order by Proid"}) {
      db::Result rows = clinic.Db().Select(sql);
      for (size_t row = 0; row < rows.RowCount(); ++row) {
        for (size_t column = 0; column < rows.Columns().size(); ++column)
          trace.tables += rows.At(row, column).AsText() + "|";
        trace.tables += "\n";
      }
    }
    trace.list = clinic.ErrorListFile();
    workbook::Sheet sheet = RejectedRows(clinic);
    for (size_t row = 0; row < sheet.RowCount(); ++row)
      for (size_t column = 0; column < sheet.ColumnCount(); ++column)
        trace.rejected += sheet.ReadText(row, column) + "|";
    return trace;
  };
  const Trace with = run(ClinicFixture::Savepoints::kOn);
  const Trace without = run(ClinicFixture::Savepoints::kOff);

  ASSERT_EQ(with.result.outcome, ImportOutcome::kCommitted) << with.result.failureText;
  ASSERT_EQ(without.result.outcome, ImportOutcome::kCommitted) << without.result.failureText;
  EXPECT_EQ(with.result.state.ErrorCount, 2);
  EXPECT_EQ(with.result.state.PostedCount, 2);
  EXPECT_EQ(without.result.state.documentNumber, with.result.state.documentNumber);
  EXPECT_EQ(without.result.state.PostedCount, with.result.state.PostedCount);
  EXPECT_EQ(without.result.state.ErrorCount, with.result.state.ErrorCount);
  EXPECT_EQ(without.result.state.EmptyCount, with.result.state.EmptyCount);
  EXPECT_DOUBLE_EQ(without.result.state.DocumentTotal, with.result.state.DocumentTotal);
  EXPECT_EQ(ErrorList(without.result.state), ErrorList(with.result.state));
  EXPECT_EQ(without.observer.statuses, with.observer.statuses);
  EXPECT_EQ(without.observer.steps, with.observer.steps);
  EXPECT_TRUE(without.observer.rowsEnded);
  // 1001 keeps its first row's quantity; 1003 takes the key 1002 gave back.
  EXPECT_NE(with.tables.find(Today() + "0000|1001|10|"), std::string::npos) << with.tables;
  EXPECT_NE(with.tables.find(Today() + "0001|1003|"), std::string::npos) << with.tables;
  EXPECT_EQ(without.tables, with.tables);
  EXPECT_EQ(without.list, with.list);
  EXPECT_EQ(without.rejected, with.rejected);
}

}  // namespace
}  // namespace stockimport

namespace stockimport {
namespace {

class ImportRunForeignSchema : public testing::TestWithParam<ClinicFixture::Backend> {};

TEST_P(ImportRunForeignSchema, BooksIntoTablesThatAreNotOurs) {
  ClinicFixture clinic(GetParam(), ForeignSchema(GetParam()));
  RecordingObserver observer;
  observer.importAgain = true;  // the second run books the same worksheet again
  auto run = [&] {
    return RunImport(clinic.Db(), clinic.Folder(), ClinicFixture::Workbook("import_main.xls").string(), "Sheet1",
                     observer, {}, kClock);
  };
  ImportResult first = run();
  ASSERT_EQ(first.outcome, ImportOutcome::kCommitted) << first.failureText;
  EXPECT_EQ(first.state.PostedCount, 4);
  EXPECT_DOUBLE_EQ(std::stod(clinic.Scalar("select kc from kcmx where bh='1001'")), 15);
  EXPECT_DOUBLE_EQ(std::stod(clinic.Scalar("select cxj from product where Proid='1001'")), 2.67);
  EXPECT_EQ(clinic.Scalar("select count(*) from hdmx where code='1002' and yxq is null"), "1");

  // A second run matches the stock rows the first one made (dates compare
  // equal as stored) and goes on with both sequences.
  ImportResult second = run();
  ASSERT_EQ(second.outcome, ImportOutcome::kCommitted) << second.failureText;
  EXPECT_EQ(observer.asked.size(), 1u);
  EXPECT_EQ(second.state.documentNumber, Doc(1));
  EXPECT_EQ(clinic.Scalar("select count(*) from kcmx where bh='1001'"), "1");
  EXPECT_DOUBLE_EQ(std::stod(clinic.Scalar("select kc from kcmx where bh='1001'")), 30);
  EXPECT_EQ(clinic.Scalar("select count(*) from kcmx where bh='1002' and ph='B2'"), "1");
  EXPECT_EQ(clinic.Count("hdmx"), 8);
  EXPECT_EQ(clinic.Count("hd"), 2);
}

// The stock's expiries are read back whatever the column's type (a
// timestamp on the server).
TEST_P(ImportRunForeignSchema, FindsABatchsOtherExpiryInStock) {
  ClinicFixture clinic(GetParam(), ForeignSchema(GetParam()));
  RecordingObserver observer;
  common::test_support::SettableClock clock(common::ToDayDateTime({2026, 6, 1, 10}));
  ImportResult r =
      RunImport(clinic.Db(), clinic.Folder(), ClinicFixture::Workbook("import_batch_expiries.xls").string(), "Sheet1",
                observer, {}, clock);
  ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
  ASSERT_FALSE(r.dateFindings.empty());
  EXPECT_EQ(r.dateFindings[0].text,
            "第2行 药品编码 1002 批号 OLD：同一批号有不同的有效期（本行 2027-12-31；库存 2026-12-31）");
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportRunForeignSchema, testing::Values(ProgramFixtureBackend()),
                         [](const auto& info) {
                           return info.param == ClinicFixture::Backend::kSqlite ? "SQLCipher" : "PostgreSQL";
                         });

}  // namespace
}  // namespace stockimport
