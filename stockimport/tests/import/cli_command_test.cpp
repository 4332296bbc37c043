#include "stockimport/tools/cli/cli_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

// Each exit code once, on a real SQLCipher program folder.
TEST(CliCommand, ExitCodes) {
  const std::string main = ClinicFixture::Workbook("import_main.xls").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* ini;  // StockImport.ini of the program folder, or none
    int code;
    const char* lastLine;
  } cases[] = {
      {"committed", {"--workbook", main}, nullptr, kExitCommitted, "批量导入成功！"},
      {"committed .xlsx",
       {"--workbook", ClinicFixture::Workbook("import_main.xlsx").string()},
       nullptr,
       kExitCommitted,
       "批量导入成功！"},
      {"rolled back",
       {"--workbook", ClinicFixture::Workbook("import_bad_date.xls").string()},
       nullptr,
       kExitRolledBack,
       "导入失败，原因可能是信息有误，请检查日至文件！"},
      {"rolled back .xlsx",
       {"--workbook", ClinicFixture::Workbook("import_bad_date.xlsx").string()},
       nullptr,
       kExitRolledBack,
       "导入失败，原因可能是信息有误，请检查日至文件！"},
      {"no workbook",
       {"--workbook", "/nonexistent/stock.xls"},
       nullptr,
       kExitCannotOpen,
       "Execl文件不存在,请重新连接！"},
      {"no database",
       {"--workbook", main},
       "[Database]\r\nLocalDbPassword=wrong\r\n",
       kExitCannotOpen,
       "数据连接失败！"},
      {"no worksheet", {"--workbook", main, "--sheet", "Sheet2"}, nullptr, kExitOtherFailure, "工作表\"Sheet2\"不存在"},
      {"usage", {"--sheet", "Sheet1"}, nullptr, kExitUsage, ""},
  };
  for (const Case& c : cases) {
    ClinicFixture clinic;
    if (c.ini) std::ofstream(clinic.folder() / "StockImport.ini", std::ios::binary) << c.ini;
    std::ostringstream out, err;
    EXPECT_EQ(RunCliCommand(c.args, clinic.folder(), out, err), c.code) << c.name << ": " << err.str();
    std::string printed = out.str();
    std::string last = printed.empty() ? "" : printed.substr(0, printed.size() - 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(last, c.lastLine) << c.name << ": " << printed;
  }
}

}  // namespace
}  // namespace stockimport
