// Our .xlsx reader: each reading rule on a small package that shows it, the
// workbooks a clinic gets from other writers (LibreOffice), and the opening
// failures (no workbook, a password, damage, limits), each a WorkbookOpenError.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/testing/temp_folder.h"
#include "common/text/number_text.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/workbook.h"
#include "stockimport/core/workbook/xlsx_workbook.h"
#include "stockimport/tests/workbook/zip_writer.h"

namespace stockimport::workbook {
namespace {

namespace fs = std::filesystem;
using test_support::SimpleBook;
using test_support::SimpleBookParts;
using test_support::WriteSimpleBook;
using test_support::WriteZip;
using test_support::ZipPart;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` to a file and opens it as Workbook::Open does.
class Packages {
 public:
  std::shared_ptr<const CellSource> Open(const std::string& bytes) {
    fs::path path = scratch_.Path() / ("book" + std::to_string(count_++) + ".xlsx");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return OpenCellSource(path);
  }

 private:
  common::test_support::TempFolder scratch_{"xlsx_reader_test"};
  int count_ = 0;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// `parts` with `from` replaced by `to` in every part's content.
std::vector<ZipPart> ReplaceInParts(std::vector<ZipPart> parts, const std::string& from, const std::string& to) {
  for (ZipPart& part : parts) part.content = Replace(part.content, from, to);
  return parts;
}

std::string Describe(const CellValue& cell) {
  static const char* kinds[] = {"blank", "number", "date", "datetime", "time", "text", "error"};
  return std::string(kinds[static_cast<int>(cell.kind)]) + " " + common::ShortestDecimalText(cell.number) + " \"" +
         cell.text + "\"";
}

CellValue Number(double n, CellKind kind = CellKind::kNumber) { return CellValue{kind, n, ""}; }
CellValue Text(std::string text) { return CellValue{CellKind::kText, 0, std::move(text)}; }
const CellValue kBlank{};
const CellValue kErrorCell{CellKind::kError, 0, ""};

const double kMayFirst = common::ToDayDateTime({2026, 5, 1});
const double kHalfPastTen = 10.5 / 24;

struct Expected {
  size_t row;
  size_t column;
  CellValue value;
};

struct RuleCase {
  const char* name;
  std::vector<ZipPart> parts;
  std::vector<std::string> sheets;  // the worksheets, in order
  size_t sheet;                     // the one whose cells are checked
  UsedRange range;
  std::vector<Expected> cells;
};

SimpleBook OneSheet(std::string sheetData, std::string sharedStrings = "", std::string styles = "",
                    std::string workbookPr = "") {
  return SimpleBook{{{"Sheet1", std::move(sheetData)}}, std::move(sharedStrings), std::move(styles),
                    std::move(workbookPr)};
}

const char* kTransitionalMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kTransitionalRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const char* kStrictRelationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Styles with cell formats 0 (General), 1 (numFmt 14: a date), 2 (numFmt 22:
// date and time), 3 (numFmt 164: "hh:mm"), 4 (numFmt 165, defined only for a
// differential format), 5 (numFmt 41); cellStyleXfs never count.
const char* kStyles =
    "<numFmts><numFmt numFmtId=\"164\" formatCode=\"hh:mm\"/></numFmts>"
    "<cellStyleXfs><xf numFmtId=\"14\"/><xf numFmtId=\"14\"/><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/><xf numFmtId=\"41\"/></cellXfs>"
    "<dxfs><dxf><numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd\"/></dxf></dxfs>";

std::vector<RuleCase> RuleCases() {
  std::vector<RuleCase> cases;
  auto sheetSaying = [](const std::string& text) {
    return "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
  };
  {
    // Targets: absolute, upper case, backslashes; part names in other case.
    auto parts = SimpleBookParts(OneSheet(sheetSaying("found")));
    parts = ReplaceInParts(parts, "Target=\"xl/workbook.xml\"", "Target=\"/XL/Workbook.XML\"");
    parts = ReplaceInParts(parts, "Target=\"worksheets/sheet1.xml\"", "Target=\"\\xl\\Worksheets\\SHEET1.xml\"");
    parts[2].name = "XL/_RELS/workbook.xml.rels";
    cases.push_back({"absolute upper-case backslash targets", parts, {"Sheet1"}, 0, {0, 1, 1}, {{0, 0, Text("found")}}});
  }
  {
    // Relative targets climbing with "..".
    auto parts = SimpleBookParts(OneSheet(sheetSaying("climbed")));
    parts = ReplaceInParts(parts, "Target=\"worksheets/sheet1.xml\"", "Target=\"./../xl/worksheets/./sheet1.xml\"");
    cases.push_back({"dot segments in targets", parts, {"Sheet1"}, 0, {0, 1, 1}, {{0, 0, Text("climbed")}}});
  }
  {
    // The workbook lists 第二 first, whose part is sheet2.xml.
    SimpleBook book{{{"第一", sheetSaying("one")}, {"第二", sheetSaying("two")}}, "", "", ""};
    auto parts = SimpleBookParts(book);
    parts[1].content = Replace(parts[1].content, "<sheet name=\"第一\" sheetId=\"1\" r:id=\"rId1\"/>", "");
    parts[1].content = Replace(parts[1].content, "</sheets>", "<sheet name=\"第一\" sheetId=\"1\" r:id=\"rId1\"/></sheets>");
    cases.push_back({"sheet order of the workbook, not of part names", parts, {"第二", "第一"}, 0, {0, 1, 1},
                     {{0, 0, Text("two")}}});
  }
  {
    SimpleBook book{{{"图表", sheetSaying("chart")}, {"Sheet1", sheetSaying("data")}}, "", "", ""};
    auto parts = ReplaceInParts(SimpleBookParts(book),
                                std::string(kTransitionalRelationships) + "/worksheet\" Target=\"worksheets/sheet1.xml",
                                std::string(kTransitionalRelationships) + "/chartsheet\" Target=\"worksheets/sheet1.xml");
    cases.push_back({"chartsheet skipped", parts, {"Sheet1"}, 0, {0, 1, 1}, {{0, 0, Text("data")}}});
  }
  cases.push_back(
      {"shared strings with runs, phonetic text and escapes",
       SimpleBookParts(OneSheet(
           "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
           "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>",
           "<si><r><t>阿莫</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">西林 </t></r>"
           "<rPh sb=\"0\" eb=\"2\"><t>アモ</t></rPh><phoneticPr fontId=\"1\"/></si>"
           "<si><t>a_x000D_b</t></si><si><t>_x005F_x0041_ &amp; _xD83D__xDC8A_</t></si><si><t/></si>")),
       {"Sheet1"},
       0,
       {0, 1, 4},
       {{0, 0, Text("阿莫西林 ")}, {0, 1, Text("a\rb")}, {0, 2, Text("_x0041_ & 💊")}, {0, 3, Text("")}}});
  cases.push_back({"inline strings",
                   SimpleBookParts(OneSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>1001</t></is></c>"
                                            "<c r=\"B1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><t>c</t></r>"
                                            "<rPh><t>x</t></rPh></is></c><c r=\"C1\" t=\"inlineStr\"/></row>")),
                   {"Sheet1"},
                   0,
                   {0, 1, 3},
                   {{0, 0, Text("1001")}, {0, 1, Text("abc")}, {0, 2, kBlank}}});
  cases.push_back({"t=\"d\" dates, not moved in a 1904 workbook",
                   SimpleBookParts(OneSheet("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2026-05-01</v></c>"
                                            "<c r=\"B1\" t=\"d\"><v>2026-05-01T10:30:00Z</v></c>"
                                            "<c r=\"C1\" t=\"d\"><v>10:30:00</v></c>"
                                            "<c r=\"D1\" t=\"d\" s=\"1\"><v>2026-05-01T10:30:00.000</v></c></row>",
                                            "", kStyles, "date1904=\"1\"")),
                   {"Sheet1"},
                   0,
                   {0, 1, 4},
                   {{0, 0, Number(kMayFirst, CellKind::kDate)},
                    {0, 1, Number(kMayFirst + kHalfPastTen, CellKind::kDateTime)},
                    {0, 2, Number(kHalfPastTen, CellKind::kTime)},
                    {0, 3, Number(kMayFirst + kHalfPastTen, CellKind::kDateTime)}}});
  cases.push_back(
      {"empty or missing values are blank cells that count towards the used range",
       SimpleBookParts(OneSheet("<row r=\"2\"><c r=\"B2\" t=\"s\"><v/></c><c r=\"C2\" t=\"str\"><f>A1</f><v></v></c>"
                                "<c r=\"D2\" s=\"1\"><v/></c><c r=\"E2\"/><c r=\"F2\" t=\"n\"><f>1/0</f></c></row>",
                                "<si><t>zero</t></si>", kStyles)),
       {"Sheet1"},
       0,
       {1, 2, 6},
       {{1, 1, kBlank}, {1, 2, kBlank}, {1, 3, kBlank}, {1, 4, kBlank}, {1, 5, kBlank}}});
  cases.push_back({"formulas, booleans and errors",
                   SimpleBookParts(OneSheet("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c>"
                                            "<c r=\"B1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
                                            "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\" t=\"b\"><v>0</v></c>"
                                            "<c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                                            "<c r=\"F1\"><v>-1.5E-3</v></c></row>")),
                   {"Sheet1"},
                   0,
                   {0, 1, 6},
                   {{0, 0, Number(2)},
                    {0, 1, Text("ab")},
                    {0, 2, Number(1)},
                    {0, 3, Number(0)},
                    {0, 4, kErrorCell},
                    {0, 5, Number(-0.0015)}}});
  cases.push_back({"cells and rows without r follow the previous one",
                   SimpleBookParts(OneSheet("<row><c><v>1</v></c><c><v>2</v></c></row>"
                                            "<row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>"
                                            "<row r=\"5\"><c><v>5</v></c></row><row><c><v>6</v></c></row>")),
                   {"Sheet1"},
                   0,
                   {0, 6, 4},
                   {{0, 0, Number(1)},
                    {0, 1, Number(2)},
                    {1, 2, Number(3)},
                    {1, 3, Number(4)},
                    {4, 0, Number(5)},
                    {5, 0, Number(6)}}});
  cases.push_back({"positions up to XFD1048576; <dimension> not trusted",
                   SimpleBookParts(OneSheet("<row r=\"3\"><c r=\"C3\"><v>1</v></c></row>"
                                            "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>")),
                   {"Sheet1"},
                   0,
                   {2, 1048576, 16384},
                   {{2, 2, Number(1)}, {1048575, 16383, Number(2)}, {1048575, 16382, kBlank}}});
  cases.push_back({"number formats: built-in, own, and own overriding built-in",
                   SimpleBookParts(OneSheet("<row r=\"1\"><c r=\"A1\" s=\"0\"><v>46143</v></c>"
                                            "<c r=\"B1\" s=\"1\"><v>46143</v></c><c r=\"C1\" s=\"2\"><v>46143.4375</v></c>"
                                            "<c r=\"D1\" s=\"3\"><v>0.4375</v></c><c r=\"E1\" s=\"4\"><v>46143</v></c>"
                                            "<c r=\"F1\" s=\"5\"><v>46143</v></c><c r=\"G1\" s=\"99\"><v>46143</v></c></row>",
                                            "",
                                            Replace(kStyles, "</numFmts>",
                                                    "<numFmt numFmtId=\"14\" formatCode=\"0.00\"/>"
                                                    "<numFmt numFmtId=\"41\" formatCode=\"yyyy/m/d\"/></numFmts>"))),
                   {"Sheet1"},
                   0,
                   {0, 1, 7},
                   {{0, 0, Number(46143)},
                    {0, 1, Number(46143)},
                    {0, 2, Number(46143.4375, CellKind::kDateTime)},
                    {0, 3, Number(0.4375, CellKind::kTime)},
                    {0, 4, Number(46143)},
                    {0, 5, Number(46143, CellKind::kDate)},
                    {0, 6, Number(46143)}}});
  for (auto [pr, shift] : {std::pair{"date1904=\"true\"", 1462.0},
                           {"date1904=\"1\"", 1462.0},
                           {"date1904=\"false\"", 0.0},
                           {"date1904=\"0\"", 0.0}}) {
    cases.push_back({pr,
                     SimpleBookParts(OneSheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44681</v></c>"
                                              "<c r=\"B1\"><v>44681</v></c></row>",
                                              "", kStyles, pr)),
                     {"Sheet1"},
                     0,
                     {0, 1, 2},
                     {{0, 0, Number(44681 + shift, CellKind::kDate)}, {0, 1, Number(44681)}}});
  }
  cases.push_back({"strict namespaces",
                   ReplaceInParts(ReplaceInParts(SimpleBookParts(OneSheet(
                                                     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                     "<c r=\"B1\" s=\"1\"><v>46143</v></c></row>",
                                                     "<si><t>strict</t></si>", kStyles)),
                                                 kTransitionalMain, kStrictMain),
                                  kTransitionalRelationships, kStrictRelationships),
                   {"Sheet1"},
                   0,
                   {0, 1, 2},
                   {{0, 0, Text("strict")}, {0, 1, Number(kMayFirst, CellKind::kDate)}}});
  {
    auto parts = SimpleBookParts(OneSheet(""));
    parts[3].content = std::string("<x:worksheet xmlns:x=\"") + kTransitionalMain +
                       "\"><x:sheetData><x:row x:r=\"9\" r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>prefixed</x:t>"
                       "</x:is></x:c></x:row></x:sheetData><sheetData xmlns=\"urn:other\"><row r=\"2\"><c r=\"A2\">"
                       "<v>1</v></c></row></sheetData></x:worksheet>";
    cases.push_back({"prefixed namespace; other namespaces ignored", parts, {"Sheet1"}, 0, {0, 1, 1},
                     {{0, 0, Text("prefixed")}}});
  }
  {
    // The deepest nesting read (kMaxXmlDepth): the worksheet, its extLst and 254 elements in that.
    auto parts = SimpleBookParts(OneSheet(""));
    std::string deep;
    for (int i = 0; i < 254; ++i) deep += "<x:e>";
    for (int i = 0; i < 254; ++i) deep += "</x:e>";
    parts[3].content = std::string("<worksheet xmlns=\"") + kTransitionalMain +
                       "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData>"
                       "<extLst xmlns:x=\"urn:x\">" +
                       deep + "</extLst></worksheet>";
    cases.push_back({"elements nested 256 deep", parts, {"Sheet1"}, 0, {0, 1, 1}, {{0, 0, Number(7)}}});
  }
  cases.push_back({"empty worksheet", SimpleBookParts(OneSheet("")), {"Sheet1"}, 0, {0, 0, 0}, {}});
  return cases;
}

TEST(XlsxReader, ReadsEachRule) {
  Packages packages;
  for (const RuleCase& c : RuleCases()) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<const CellSource> cells;
    try {
      cells = packages.Open(WriteZip(c.parts));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(cells->SheetNames(), c.sheets);
    UsedRange range = cells->GetUsedRange(c.sheet);
    EXPECT_EQ(range.firstRow, c.range.firstRow);
    EXPECT_EQ(range.endRow, c.range.endRow);
    EXPECT_EQ(range.columns, c.range.columns);
    for (const Expected& e : c.cells)
      EXPECT_EQ(Describe(cells->CellAt(c.sheet, e.row, e.column)), Describe(e.value)) << e.row << "," << e.column;
  }
}

// Rows keep the numbers Excel shows, far beyond the .xls limit too.
TEST(XlsxReader, MessagesNameTheRowExcelShows) {
  Packages packages;
  auto cells = packages.Open(WriteSimpleBook(OneSheet(
      "<row r=\"70000\"><c r=\"A70000\" t=\"inlineStr\"><is><t>数量</t></is></c></row>"
      "<row r=\"70002\"><c r=\"A70002\" t=\"inlineStr\"><is><t>x</t></is></c></row>")));
  Sheet sheet = Workbook(cells).GetSheet("sheet1");
  ASSERT_EQ(sheet.RowCount(), 2u);
  EXPECT_EQ(sheet.ExcelRow(1), 70002u);
  try {
    sheet.ReadFloat(1, sheet.Column("数量"));
    ADD_FAILURE() << "read x as a number";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "第70002行\"数量\"列的值\"x\"不是数字");
  }
}

// --- the same workbook as .xls and as .xlsx ---

// Every committed description written by SheetJS both ways (regenerate.sh):
// the same worksheets (the .xls has its padding worksheet too), the same used
// ranges and the same cells.
TEST(XlsxReader, ReadsTheSameCellsAsTheXlsTwin) {
  for (const char* folder : {WORKBOOK_FIXTURES_DIR, IMPORT_DATA_DIR}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".json") continue;
      fs::path base = entry.path();
      SCOPED_TRACE(base.stem().string());
      auto xls = OpenCellSource(fs::path(base).replace_extension(".xls"));
      auto xlsx = OpenCellSource(fs::path(base).replace_extension(".xlsx"));
      std::vector<std::string> names = xls->SheetNames();
      if (names.back() == "_padding") names.pop_back();
      ASSERT_EQ(xlsx->SheetNames(), names);
      for (size_t index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index]);
        UsedRange a = xls->GetUsedRange(index);
        UsedRange b = xlsx->GetUsedRange(index);
        // SheetJS gives an empty .xls worksheet a used range of one row.
        if (b.endRow == 0 && a.endRow == a.firstRow + 1) b = a;
        ASSERT_EQ(b.firstRow, a.firstRow);
        ASSERT_EQ(b.endRow, a.endRow);
        ASSERT_EQ(b.columns, a.columns);
        for (size_t row = a.firstRow; row < a.endRow; ++row)
          for (size_t column = 0; column < a.columns; ++column)
            EXPECT_EQ(Describe(xlsx->CellAt(index, row, column)), Describe(xls->CellAt(index, row, column)))
                << row << "," << column;
      }
    }
  }
}

// --- other writers ---

// Workbooks written by LibreOffice Calc from .xls fixtures (write_reader_xlsx.sh):
// the same worksheets, rows and reads as their .xls twins.
TEST(XlsxReader, ReadsLibreOfficeWorkbooksLikeTheirXlsTwins) {
  const fs::path fixtures(WORKBOOK_FIXTURES_DIR);
  const fs::path data(READER_DATA_DIR);
  for (auto [xlsPath, xlsxPath] : {std::pair{fixtures / "cells.xls", data / "cells_libreoffice.xlsx"},
                                   {fixtures / "layout.xls", data / "layout_libreoffice.xlsx"},
                                   {data / "labels.xls", data / "labels_libreoffice.xlsx"},
                                   {data / "date1904.xls", data / "date1904_libreoffice.xlsx"}}) {
    SCOPED_TRACE(xlsxPath.filename().string());
    auto xls = OpenCellSource(xlsPath);
    auto xlsx = OpenCellSource(xlsxPath);
    ASSERT_EQ(xlsx->SheetNames(), xls->SheetNames());
    for (size_t index = 0; index < xls->SheetNames().size(); ++index) {
      SCOPED_TRACE(xls->SheetNames()[index]);
      Sheet a(xls, index);
      Sheet b(xlsx, index);
      ASSERT_EQ(a.RowCount(), b.RowCount());
      int mismatches = 0;
      for (size_t row = 0; row < a.RowCount() && mismatches < 10; ++row) {
        for (size_t column = 0; column < xls->GetUsedRange(index).columns; ++column) {
          std::string expected = a.ReadText(row, column);
          std::string got = b.ReadText(row, column);
          if (expected != got && ++mismatches <= 10)
            ADD_FAILURE() << "row " << row << " column " << column << ": .xls " << expected << ", .xlsx " << got;
        }
      }
    }
  }
}

// --- opening failures ---

std::string OpenFailure(Packages& packages, const std::string& bytes, const char* sheet = "Sheet1") {
  try {
    auto cells = packages.Open(bytes);
    Sheet opened = Workbook(cells).GetSheet(sheet);
    for (size_t row = 0; row < opened.RowCount(); ++row) opened.ReadText(row, 0);
  } catch (const WorkbookOpenError& e) {
    return e.what();
  } catch (const Error& e) {
    return std::string("core error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "opened";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(XlsxReader, ZipsThatAreNoWorkbookAndEncryptedWorkbooksSaySo) {
  Packages packages;
  std::string noRelationships = WriteZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                                          {"content.xml", "<office:document-content/>"}});
  EXPECT_TRUE(Contains(OpenFailure(packages, noRelationships), "不是Excel工作簿(.xls或.xlsx)"));
  auto document = ReplaceInParts(SimpleBookParts(OneSheet("")), "<workbook ", "<document ");
  document = ReplaceInParts(document, "</workbook>", "</document>");
  EXPECT_TRUE(Contains(OpenFailure(packages, WriteZip(document)), "不是Excel工作簿(.xls或.xlsx)"));
  std::string encrypted = OpenFailure(packages, ReadBytes(fs::path(READER_DATA_DIR) / "encrypted.xlsx"));
  EXPECT_TRUE(Contains(encrypted, "工作簿设有打开密码")) << encrypted;
  EXPECT_TRUE(Contains(OpenFailure(packages, "PK\x03\x04 not really a zip"), "文件已损坏")) << "cut zip";
}

struct DamageCase {
  const char* name;
  std::string bytes;
};

std::vector<DamageCase> DamageCases() {
  std::vector<DamageCase> cases;
  const std::string goodSheet = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  auto book = SimpleBookParts(OneSheet(goodSheet));
  {
    std::string bytes = WriteZip(book);
    // The worksheet's CRC in its local header and central directory entry.
    std::string wrongCrc = bytes;
    size_t directory = wrongCrc.rfind("xl/worksheets/sheet1.xml") - 46;
    wrongCrc[directory + 16] ^= 0x55;
    cases.push_back({"wrong CRC", wrongCrc});
  }
  {
    auto stored = book;
    for (ZipPart& part : stored) part.deflate = false;
    std::string bytes = WriteZip(stored);
    size_t at = bytes.find("<v>1</v>");
    bytes[at + 3] = '7';
    cases.push_back({"flipped byte in stored data", bytes});
  }
  {
    auto big = SimpleBookParts(OneSheet(goodSheet + std::string(4000, ' ')));
    std::string bytes = WriteZip(big);
    size_t name = bytes.find("xl/worksheets/sheet1.xml");
    for (size_t at = name + 30; at < name + 200; at += 17) {
      std::string flipped = bytes;
      flipped[at] ^= 0x10;
      cases.push_back({"flipped byte in deflated data", flipped});
    }
  }
  {
    // A bomb: 16 MiB of blanks declared as 100 bytes in the central directory.
    auto bomb = SimpleBookParts(OneSheet(goodSheet + std::string(16 << 20, ' ')));
    std::string bytes = WriteZip(bomb);
    size_t directory = bytes.rfind("xl/worksheets/sheet1.xml") - 46;
    for (int i = 0; i < 4; ++i) bytes[directory + 24 + i] = static_cast<char>(i == 0 ? 100 : 0);
    cases.push_back({"zip bomb declared small", bytes});
  }
  {
    std::string entities = "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\">"
                           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
    auto bomb = SimpleBookParts(OneSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&c;</t></is></c></row>"));
    bomb[3].content = Replace(bomb[3].content, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", entities);
    cases.push_back({"XML entity bomb", WriteZip(bomb)});
  }
  cases.push_back({"text of 32,768 characters",
                   WriteSimpleBook(OneSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(32768, 'x') +
                                            "</t></is></c></row>"))});
  cases.push_back({"shared string index outside the table",
                   WriteSimpleBook(OneSheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>", "<si><t>a</t></si>"))});
  cases.push_back({"row past 1,048,576", WriteSimpleBook(OneSheet("<row r=\"1048577\"><c><v>1</v></c></row>"))});
  cases.push_back({"column past XFD", WriteSimpleBook(OneSheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"))});
  cases.push_back({"number that is none", WriteSimpleBook(OneSheet("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>"))});
  cases.push_back({"XML not well-formed", WriteSimpleBook(OneSheet("<row r=\"1\"><c r=\"A1\"><v>1</c></row>"))});
  {
    // 100,000 nested elements deflate to a few KiB; every open one costs the
    // parser memory until it ends.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<x>";
    for (int i = 0; i < 100000; ++i) deep += "</x>";
    cases.push_back({"elements nested 100,000 deep", WriteSimpleBook(OneSheet(goodSheet + deep))});
  }
  {
    auto missing = SimpleBookParts(OneSheet(goodSheet));
    missing.erase(missing.begin() + 3);
    cases.push_back({"worksheet part missing", WriteZip(missing)});
  }
  const std::string whole = WriteSimpleBook(OneSheet(goodSheet, "<si><t>a</t></si>"));
  for (size_t length : {whole.size() - 1, whole.size() - 22, whole.size() / 2, size_t{30}})
    cases.push_back({"cut short", whole.substr(0, length)});
  return cases;
}

TEST(XlsxReader, DamagedPackagesAreDamagedWorkbooks) {
  Packages packages;
  for (const DamageCase& c : DamageCases()) {
    std::string failure = OpenFailure(packages, c.bytes);
    EXPECT_TRUE(Contains(failure, "无法打开Excel文件") && Contains(failure, "文件已损坏")) << c.name << ": " << failure;
  }
}

// GetSheet reads and checks the whole worksheet: damage in its last row, far
// below the rows the header is looked for in, or past its last cell (the
// part's CRC, checked once it is inflated) fails GetSheet itself, and the
// other worksheet of the package still opens and reads.
TEST(XlsxReader, DamagedWorksheetsFailGetSheetItself) {
  std::string rows;
  for (int r = 1; r <= 50; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  auto withLastRow = [&](const std::string& cell) {
    SimpleBook book;
    book.sheets = {{"Good", rows}, {"Damaged", rows + "<row r=\"51\">" + cell + "</row>"}};
    return WriteSimpleBook(book);
  };
  std::string wrongCrc = withLastRow("<c r=\"A51\"><v>1</v></c>");
  wrongCrc[wrongCrc.rfind("xl/worksheets/sheet2.xml") - 46 + 16] ^= 0x55;
  const DamageCase cases[] = {
      {"number that is none", withLastRow("<c r=\"A51\"><v>1,5</v></c>")},
      {"unknown cell type", withLastRow("<c r=\"A51\" t=\"q\"><v>1</v></c>")},
      {"XML not well-formed", withLastRow("<c r=\"A51\"><v>1</c>")},
      {"wrong CRC", wrongCrc},
  };
  Packages packages;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book(packages.Open(c.bytes));
    try {
      book.GetSheet("Damaged");
      ADD_FAILURE() << "opened a damaged worksheet";
    } catch (const WorkbookOpenError& e) {
      EXPECT_TRUE(Contains(e.what(), "文件已损坏")) << e.what();
    }
    Sheet good = book.GetSheet("Good");
    ASSERT_EQ(good.RowCount(), 49u);
    for (size_t row = 0; row < good.RowCount(); ++row) EXPECT_EQ(good.ReadText(row, 0), "1");
  }
}

// Parts beyond the limits are refused from their declared size before any
// inflating, and the limit across parts holds whatever each part declares.
TEST(XlsxReader, LimitsPartAndTotalSizes) {
  std::string book = WriteSimpleBook(OneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(5000, ' '),
                                              "<si><t>a</t></si>"));
  fs::path path = "limits.xlsx";
  EXPECT_NO_THROW(ReadXlsxWorkbook(book, path, XlsxLimits{8000, 20000})->GetUsedRange(0));
  try {
    ReadXlsxWorkbook(book, path, XlsxLimits{4000, 20000})->GetUsedRange(0);
    ADD_FAILURE() << "read a worksheet beyond the part limit";
  } catch (const WorkbookOpenError& e) {
    EXPECT_TRUE(Contains(e.what(), "part larger than allowed")) << e.what();
  }
  try {
    ReadXlsxWorkbook(book, path, XlsxLimits{8000, 5500})->GetUsedRange(0);
    ADD_FAILURE() << "read a worksheet beyond the total limit";
  } catch (const WorkbookOpenError& e) {
    EXPECT_TRUE(Contains(e.what(), "part larger than allowed")) << e.what();
  }
}

// What the reader keeps follows the file's size: a worksheet whose cells take
// more than the budget is refused, and so is a tag longer than 8 MiB, which
// deflates to a few KiB.
TEST(XlsxReader, KeepsWithinTheBudgetOfItsFileSize) {
  std::string rows;
  for (int r = 1; r <= 2000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  std::string book = WriteSimpleBook(OneSheet(rows, "<si><t>a</t></si>"));
  fs::path path = "kept.xlsx";
  XlsxLimits roomy;
  roomy.keptAllowance = 1 << 20;
  EXPECT_NO_THROW(ReadXlsxWorkbook(book, path, roomy)->GetUsedRange(0));
  XlsxLimits tight;
  tight.keptBytesPerFileByte = 0;
  tight.keptAllowance = 16 * 1000;  // 1,000 cells
  try {
    ReadXlsxWorkbook(book, path, tight)->GetUsedRange(0);
    ADD_FAILURE() << "kept 2,000 cells within the room of 1,000";
  } catch (const WorkbookOpenError& e) {
    EXPECT_TRUE(Contains(e.what(), "may hold in memory")) << e.what();
  }
  std::string tag = "<row r=\"1\" x=\"" + std::string(size_t{9} << 20, 'a') + "\"/>";
  std::string bomb = WriteSimpleBook(OneSheet(tag, "<si><t>a</t></si>"));
  EXPECT_LT(bomb.size(), 64u * 1024);
  try {
    ReadXlsxWorkbook(bomb, path)->GetUsedRange(0);
    ADD_FAILURE() << "read a 9 MiB tag";
  } catch (const WorkbookOpenError& e) {
    EXPECT_TRUE(Contains(e.what(), "XML token longer than 8 MiB")) << e.what();
  }
}

// Single-byte damage anywhere, cuts at many lengths: an error of the core or a
// readable workbook, never a crash or a foreign exception. Random bytes behind
// a zip signature are refused.
TEST(XlsxReader, DamagedAndCutFilesNeverCrash) {
  Packages packages;
  std::mt19937 random(20261216);
  for (int i = 0; i < 200; ++i) {
    std::string bytes = "PK\x03\x04";
    size_t size = 30 + random() % 5000;
    while (bytes.size() < size) bytes.push_back(static_cast<char>(random() & 0xFF));
    std::string outcome = OpenFailure(packages, bytes);
    EXPECT_TRUE(Contains(outcome, "无法打开Excel文件")) << outcome;
  }
  for (const char* name : {"cells.xlsx", "layout.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string real = ReadBytes(fs::path(WORKBOOK_FIXTURES_DIR) / name);
    std::vector<std::string> damaged;
    for (size_t length = 0; length < real.size(); length += 97) damaged.push_back(real.substr(0, length));
    for (size_t offset = 0; offset < real.size(); offset += 13) {
      std::string bytes = real;
      bytes[offset] = static_cast<char>(bytes[offset] ^ (offset % 2 ? 0xFF : 0x01));
      damaged.push_back(bytes);
    }
    for (const std::string& bytes : damaged) {
      std::string outcome = OpenFailure(packages, bytes, name == std::string("cells.xlsx") ? "Cells" : "Sheet1");
      EXPECT_FALSE(Contains(outcome, "other error")) << outcome;
    }
  }
}

}  // namespace
}  // namespace stockimport::workbook
