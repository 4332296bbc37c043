// The built stockimport-cli run as a program of its own: its arguments reach
// the import unchanged whatever their characters. (Windows hands a program's
// argv over in the ANSI code page, which cannot hold every file name.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/platform/utf8_path.h"
#include "common/testing/process.h"
#include "stockimport/tests/import/clinic_fixture.h"
#include "stockimport/tools/cli/cli_command.h"

namespace stockimport {
namespace {

namespace fs = std::filesystem;

TEST(CliProgram, ImportsAWorkbookWhosePathIsChinese) {
  ClinicFixture clinic;
  // The program finds the clinic database next to itself.
  const fs::path program = clinic.Folder() / fs::path(STOCKIMPORT_CLI).filename();
  fs::copy_file(STOCKIMPORT_CLI, program);
  const fs::path books = clinic.Folder() / common::PathFromUtf8("库存表");
  fs::create_directory(books);
  for (const char* extension : {".xls", ".xlsx"}) {
    SCOPED_TRACE(extension);
    const fs::path workbook = books / common::PathFromUtf8(std::string("药品库存") + extension);
    fs::copy_file(ClinicFixture::Workbook(std::string("import_main") + extension), workbook);
    const int before = clinic.Count("hdmx");

    EXPECT_EQ(
        // The .xlsx twin holds the data the .xls run committed: booked again.
        common::test_support::RunProgram(
            // (--accept-dates: the fixture's dates pass into the past of the day the test runs on.)
            {common::PathToUtf8(program), "--workbook", common::PathToUtf8(workbook), "--again", "--accept-dates"}),
        kExitCommitted);
    EXPECT_GT(clinic.Count("hdmx"), before);
  }
}

}  // namespace
}  // namespace stockimport
