#include "stockimport/tools/cli/cli_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/platform/utf8_path.h"
#include "common/testing/settable_clock.h"
#include "common/time/day_date.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each exit code once, on a real SQLCipher program folder, and the reason on
// standard error for each kind of file that is no workbook. A workbook named
// "stock.xls" in the program folder is made by `prepare`. Every run takes its
// case's day as today.
TEST(CliCommand, ExitCodes) {
  common::test_support::SettableClock clock(common::ToDayDateTime({2026, 6, 1, 10}));
  const std::string main = ClinicFixture::Workbook("import_main.xls").string();
  const std::string badDate = ClinicFixture::Workbook("import_bad_date.xls").string();
  const std::string made = "stock.xls";
  auto file = [](std::string bytes) {
    return [bytes](const fs::path& folder) { WriteFile(folder / "stock.xls", bytes); };
  };
  // The history of an import of import_main.xls, committed at a known time
  // as a known document.
  auto importedBefore = [main, &clock](const fs::path& folder) {
    std::ostringstream out, err;
    RunCliCommand({"--workbook", main}, folder, out, err, clock);
    std::ifstream in(folder / "StockImport.history", std::ios::binary);
    std::string digest;
    std::getline(in, digest, '\t');
    in.close();
    WriteFile(folder / "StockImport.history", digest + "\t2026-01-02 03:04:05\tJH2601020007\tSheet1\n");
  };
  // A folder that holds a file, in the list's place: the list cannot be
  // written there on any system.
  auto listBlocked = [](const fs::path& folder) {
    fs::create_directory(folder / common::PathFromUtf8("未导入库存信息.txt"));
    WriteFile(folder / common::PathFromUtf8("未导入库存信息.txt") / "kept", "");
  };
  // The same for the list and the workbook of rejected rows beside it.
  auto bothBlocked = [](const fs::path& folder) {
    for (const char* name : {"未导入库存信息.txt", "未导入库存信息.xlsx"}) {
      fs::create_directory(folder / common::PathFromUtf8(name));
      WriteFile(folder / common::PathFromUtf8(name) / "kept", "");
    }
  };
  // Another program holds the database's write lock while the command runs
  // (the command waits for it the whole lock wait, a few seconds).
  std::unique_ptr<db::Connection> holder;
  auto locked = [&holder](const fs::path& folder) {
    holder = db::OpenSqliteDatabase(folder / "database" / "Zuzorivu.dat", "tavimerlonbex");
    holder->Begin();
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* ini;  // StockImport.ini of the program folder, or none
    std::function<void(const fs::path&)> prepare;
    int code;
    const char* lastLine;
    const char* errorMentions;         // standard error holds this
    const char* printedMentions = "";  // standard output holds this
    common::CivilDateTime today = {2026, 6, 1};
  } cases[] = {
      {"committed", {"--workbook", main}, nullptr, nullptr, kExitCommitted, "批量导入成功！", ""},
      {"committed .xlsx",
       {"--workbook", ClinicFixture::Workbook("import_main.xlsx").string()},
       nullptr,
       nullptr,
       kExitCommitted,
       "批量导入成功！",
       ""},
      {"committed Excel 95",
       {"--workbook", ClinicFixture::Workbook("import_main_excel95.xls").string()},
       nullptr,
       nullptr,
       kExitCommitted,
       "批量导入成功！",
       ""},
      {"damaged Excel 95: a LABEL past the end of the stream",
       {"--workbook", ClinicFixture::Workbook("import_main_excel95_label_past_end.xls").string()},
       nullptr,
       nullptr,
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "文件已损坏或格式不受支持"},
      {"damaged Excel 95: a LABEL of 65,535 characters in a short record",
       {"--workbook", ClinicFixture::Workbook("import_main_excel95_label_65535.xls").string()},
       nullptr,
       nullptr,
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "文件已损坏或格式不受支持"},
      {"rolled back",
       {"--workbook", badDate},
       nullptr,
       nullptr,
       kExitRolledBack,
       "导入失败，原因可能是信息有误，请检查日至文件！",
       "不是日期"},
      {"committed, list not saved",
       {"--workbook", main},
       nullptr,
       listBlocked,
       kExitCommitted,
       "批量导入成功！",
       "错误信息文件未能保存：无法写入"},
      {"committed, neither file saved",
       {"--workbook", main},
       nullptr,
       bothBlocked,
       kExitCommitted,
       "批量导入成功！",
       "其中仍是上次导入的错误信息；无法写入\""},
      {"rolled back, list not saved",
       {"--workbook", badDate},
       nullptr,
       listBlocked,
       kExitRolledBack,
       "导入失败，原因可能是信息有误，请检查日至文件！",
       "错误信息文件未能保存：无法写入"},
      {"rolled back .xlsx",
       {"--workbook", ClinicFixture::Workbook("import_bad_date.xlsx").string()},
       nullptr,
       nullptr,
       kExitRolledBack,
       "导入失败，原因可能是信息有误，请检查日至文件！",
       "不是日期"},
      {"password-protected .xls",
       {"--workbook", (fs::path(READER_DATA_DIR) / "encrypted" / "biff8_rc4.xls").string()},
       nullptr,
       nullptr,
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "工作簿设有打开密码，请在Excel中取消密码后再导入"},
      {"password-protected .xlsx",
       {"--workbook", (fs::path(READER_DATA_DIR) / "encrypted.xlsx").string()},
       nullptr,
       nullptr,
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "工作簿设有打开密码，请在Excel中取消密码后再导入"},
      {"no workbook",
       {"--workbook", "/nonexistent/stock.xls"},
       nullptr,
       nullptr,
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "文件不存在或无法读取"},
      {"a folder",
       {"--workbook", "."},
       nullptr,
       nullptr,
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "文件不存在或无法读取"},
      {"empty file",
       {"--workbook", made},
       nullptr,
       file(""),
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "不是Excel工作簿(.xls或.xlsx)：文件是空的"},
      {"zip container without a workbook",
       {"--workbook", made},
       nullptr,
       file(std::string("PK\x03\x04\x14\x00\x00\x00", 8) + std::string(600, 'z')),
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "文件已损坏或格式不受支持"},
      {"web page",
       {"--workbook", made},
       nullptr,
       file("\xEF\xBB\xBF\r\n<html><body><table><tr><td>药品编码</td></tr></table></body></html>" +
            std::string(600, ' ')),
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "不是Excel工作簿(.xls或.xlsx)：是网页或XML文本"},
      {"text file",
       {"--workbook", made},
       nullptr,
       file("药品编码\t数量\r\n" + std::string(600, 'x')),
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！",
       "不是Excel工作簿(.xls或.xlsx)：没有复合文档文件头"},
      {"no database",
       {"--workbook", main},
       "[Database]\r\nLocalDbPassword=wrong\r\n",
       nullptr,
       kExitCannotOpen,
       "数据连接失败！",
       ""},
      {"the charging program's Access file, no Access driver here",
       {"--workbook", main},
       nullptr,
       [](const fs::path& folder) {
         WriteFile(folder / "database" / "Zuzorivu.dat",
                   std::string("\x00\x01\x00\x00Standard Jet DB\x00\x01", 21) + std::string(2000, '\0'));
       },
       kExitCannotOpen,
       "数据连接失败！",
       "is an Access database; no Access driver is installed"},
      {"no worksheet",
       {"--workbook", main, "--sheet", "Sheet2"},
       nullptr,
       nullptr,
       kExitOtherFailure,
       "工作表\"Sheet2\"不存在",
       "工作表\"Sheet2\"不存在"},
      {"no column",
       {"--workbook", main, "--sheet", "Other"},
       nullptr,
       nullptr,
       kExitOtherFailure,
       "列\"数量\"不存在",
       "列\"数量\"不存在"},
      {"usage", {"--sheet", "Sheet1"}, nullptr, nullptr, kExitUsage, "", "usage"},
      {"check: would commit",
       {"--check", "--workbook", main},
       nullptr,
       nullptr,
       kExitCommitted,
       kMessageCheckWouldCommit,
       "",
       "共7条,正确导入4条,错误0条,空纪录1条,点此查看错误的信息！\n"
       "信息错误 药品编码--9999；批号---B9；有效期---2027-06-30 药品资料不存在\n"},
      {"check: would roll back",
       {"--workbook", badDate, "--check"},
       nullptr,
       nullptr,
       kExitRolledBack,
       kMessageCheckWouldRollBack,
       "不是日期",
       "\n第3行导入失败：第3行"},
      {"database in use",
       {"--workbook", main},
       nullptr,
       locked,
       kExitDatabaseInUse,
       kMessageDatabaseInUse,
       "database is locked"},
      {"check: database in use",
       {"--check", "--workbook", main},
       nullptr,
       locked,
       kExitDatabaseInUse,
       kMessageCheckDatabaseInUse,
       "database is locked"},
      {"check without a workbook", {"--check"}, nullptr, nullptr, kExitUsage, "", "usage"},
      {"imported before",
       {"--workbook", ClinicFixture::Workbook("import_main.xlsx").string()},
       nullptr,
       importedBefore,
       kExitAlreadyImported,
       "该工作表已于 2026-01-02 03:04:05 导入（单号 JH2601020007），本次未导入",
       "该工作表已于 2026-01-02 03:04:05 导入（单号 JH2601020007）；要再次导入，请加 --again"},
      {"imported before, checked",
       {"--check", "--workbook", main},
       nullptr,
       importedBefore,
       kExitAlreadyImported,
       "该工作表已于 2026-01-02 03:04:05 导入（单号 JH2601020007），本次未导入",
       "--again"},
      {"imported before, again",
       {"--workbook", main, "--again"},
       nullptr,
       importedBefore,
       kExitCommitted,
       "批量导入成功！",
       ""},
      {"expired: nothing booked",
       {"--workbook", main},
       nullptr,
       nullptr,
       kExitDatesNotAccepted,
       "有2行药品已过有效期或日期有误（第2、3行），本次未导入",
       "第2行 药品编码 1001 批号 B1：已过有效期（有效期至 2027-01-31）\n"
       "第3行 药品编码 1001 批号 B1：已过有效期（有效期至 2027-01-31）\n要仍然导入，请加 --accept-dates",
       "",
       {2027, 2, 15}},
      {"expired, --accept-dates",
       {"--accept-dates", "--workbook", main},
       nullptr,
       nullptr,
       kExitCommitted,
       "批量导入成功！",
       "第3行 药品编码 1001 批号 B1：已过有效期（有效期至 2027-01-31）",
       "",
       {2027, 2, 15}},
      {"short-dated: named, booked",
       {"--workbook", main},
       nullptr,
       nullptr,
       kExitCommitted,
       "批量导入成功！",
       "第2行 药品编码 1001 批号 B1：近效期，90天内到期（有效期至 2027-01-31）",
       "",
       {2027, 1, 15}},
      {"check: expired",
       {"--check", "--workbook", main},
       nullptr,
       nullptr,
       kExitDatesNotAccepted,
       "检查完毕：有2行药品已过有效期或日期有误（第2、3行），不加 --accept-dates 不会导入（本次未导入任何数据）",
       "",
       "药品资料不存在\n"
       "第2行 药品编码 1001 批号 B1：已过有效期（有效期至 2027-01-31）\n"
       "第3行 药品编码 1001 批号 B1：已过有效期（有效期至 2027-01-31）\n检查完毕：",
       {2027, 2, 15}},
      {"check: expired, --accept-dates",
       {"--check", "--workbook", main, "--accept-dates"},
       nullptr,
       nullptr,
       kExitCommitted,
       kMessageCheckWouldCommit,
       "",
       "药品资料不存在\n第2行 药品编码 1001 批号 B1：已过有效期（有效期至 2027-01-31）\n",
       {2027, 2, 15}},
      {"history unreadable",
       {"--workbook", main},
       nullptr,
       [](const fs::path& folder) { fs::create_directories(folder / "StockImport.history" / "held"); },
       kExitCommitted,
       "批量导入成功！",
       "无法读取导入记录"},
  };
  for (const Case& c : cases) {
    clock.Set(common::ToDayDateTime(c.today));
    ClinicFixture clinic;
    if (c.ini) std::ofstream(clinic.Folder() / "StockImport.ini", std::ios::binary) << c.ini;
    if (c.prepare) c.prepare(clinic.Folder());
    // A check, a refused repeat and refused dates book nothing and leave the
    // error list file alone.
    const bool booksNothing = c.code == kExitAlreadyImported || c.code == kExitDatesNotAccepted ||
                              std::find(c.args.begin(), c.args.end(), "--check") != c.args.end();
    const int documentsBefore = booksNothing ? clinic.Count("hd") : 0;
    std::vector<std::string> args = c.args;
    // The workbook `prepare` made lies in the program folder. (A fixture's
    // path has no drive letter under Wine, so it is not "absolute" there.)
    if (args.size() > 1 && args[0] == "--workbook" && args[1] == made) args[1] = (clinic.Folder() / made).string();
    std::ostringstream out, err;
    EXPECT_EQ(RunCliCommand(args, clinic.Folder(), out, err, clock), c.code) << c.name << ": " << err.str();
    holder.reset();
    std::string printed = out.str();
    std::string last = printed.empty() ? "" : printed.substr(0, printed.size() - 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(last, c.lastLine) << c.name << ": " << printed;
    EXPECT_NE(err.str().find(c.errorMentions), std::string::npos) << c.name << ": " << err.str();
    EXPECT_NE(printed.find(c.printedMentions), std::string::npos) << c.name << ": " << printed;
    if (booksNothing) {
      EXPECT_EQ(clinic.Count("hd"), documentsBefore) << c.name;
      if (!c.prepare) {
        EXPECT_EQ(clinic.ErrorListFile(), "<missing>") << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace stockimport
