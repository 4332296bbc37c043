/*
 * Runs the import's SQL against freshly created clinic tables and checks both the effects and the
 * text form of the values read back. The fixture creates a database for the backend under test,
 * builds the tables in it and opens a connection for the test body. The main test follows one
 * import through a single transaction: look up the product, add and increase stock, write the
 * line, the prices and the header. After the commit it reads back the highest keys and the stored
 * amounts.
 */
#include "stockimport/core/db/clinic_schema.h"

#include <gtest/gtest.h>

#include "common/time/day_date.h"
#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db {
namespace {

// The clinic tables on each kind of database, exercised with the statements
// that the import runs, in their exact text (the backend is the program's:
// see test_databases.h).
class ClinicTablesTest : public ::testing::TestWithParam<test_support::TestBackend> {
 protected:
  void SetUp() override {
    const Dialect dialect = GetParam().dialect;
    // The tables are created by the callback handed to make; the test's own connection is opened
    // only afterwards. The dialect is captured by value, so the callback does not depend on this
    // local variable.
    database_ = GetParam().make([dialect](Connection& db) { CreateClinicTables(db, dialect); });
    db_ = database_->Connect();
  }

  // Members are destroyed in reverse order of declaration, so this one must stay above db_.
  std::unique_ptr<test_support::TestDatabase> database_;
  std::unique_ptr<Connection> db_;  // closed before its database goes
};

const char kStockSum[] = "select sum(kc)as kcl from kcmx where bh=:a1 and CkNum='000'";
const char kLookup[] = "select name,degree,jhj,cxj,brife,sccj,pzwh,standard from product where Proid=:Proid";
// An equality test against NULL is never true in SQL, so a stock row with a NULL yxq could not be
// found again by this statement. The test stores date zero there instead.
const char kMatch[] = "select * from kcmx where bh=:a1 and yxq=:a2  and ph=:a4 and CkNum=:CkNum";
const char kIncrease[] = "Update kcmx set kc=kc+:aa where bh=:a1 and yxq=:a2  and ph=:a4 and CkNum=:CkNum";
// Parameter names are local to each statement: :a4 is the unit dw here but the batch ph in kMatch,
// and :aa is the key here but the added quantity in kIncrease.
const char kInsertStock[] =
    "Insert into kcmx(pkcode,bh,mc,kc,dw,yxq,scrq,gg,ph,sccj,pzwh,created,CkNum) "
    "values(:aa,:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9,:a10,:a11,:CkNum)";
const char kInsertLine[] =
    "Insert into hdmx(lsh,djh,code,name,sl,jhj,je,rq,sj,ckbh,sccj,pzwh,jp,yxq,ph,Kind,scrq,jhdw) \n"
    "values(:lsh,:djh,:code,:name,:sl,:jhj,:je,:rq,:sj,:ckbh,:sccj,:pzwh,:jp,:yxq,:ph,:Kind,:scrq,:jhdw)";
const char kPrices[] = "update product set cxj=:aa,jhj=:ab where Proid=:a1 ";
const char kInsertHeader[] =
    "Insert into hd(djh,kinid,kinmc,ysje,ssje,yfje,sfje,jsr,ghsmc,ghsbh,ckbh,rq,sj,remark) \n"
    " values(:djh,:kinid,:kinmc,:ysje,:ssje,:yfje,:sfje,:jsr,:ghsmc,:ghsbh,:ckbh,:rq,:sj,:remark)";

// Serves both kMatch and kIncrease; the latter also needs "aa". The expiry is a day number, with 0
// for 1899-12-30.
Params MatchParams(double expiry) {
  return {{"a1", Value::Text("YP001")},
          {"a2", Value::Date(expiry)},
          {"a4", Value::Text("B1")},
          {"CkNum", Value::Text("000")}};
}

TEST_P(ClinicTablesTest, TakeTheImportsStatements) {
  Connection& db = *db_;
  db.Execute("insert into product(Proid,name,degree,jhj,cxj,sccj,pzwh) values(:p,:n,:d,1,1,:s,:z)",
             {{"p", Value::Text("YP001")},
              {"n", Value::Text("阿莫西林胶囊")},
              {"d", Value::Text("盒")},
              {"s", Value::Text("华北制药")},
              {"z", Value::Text("国药准字H13023964")}});
  common::DayDateTime now = common::ToDayDateTime({2025, 3, 3, 9, 30, 15});
  common::DayDateTime today = common::DatePart(now);

  db.Begin();
  // A sum without GROUP BY returns one row even when nothing matches, so row 0 exists and holds
  // NULL rather than 0.
  EXPECT_TRUE(db.Select(kStockSum, {{"a1", Value::Text("YP001")}}).At(0, "kcl").IsNull());
  Result product = db.Select(kLookup, {{"Proid", Value::Text("YP001")}});
  ASSERT_EQ(product.RowCount(), 1u);
  EXPECT_EQ(product.At(0, "name").AsText(), "阿莫西林胶囊");
  EXPECT_TRUE(db.Select(kLookup, {{"Proid", Value::Text("NONE")}}).Empty());

  // Finding nothing here shows that the match further down comes from the insert.
  EXPECT_TRUE(db.Select(kMatch, MatchParams(0)).Empty());
  db.Execute(kInsertStock, {{"aa", Value::Text("2503030000")},
                            {"a1", Value::Text("YP001")},
                            {"a2", Value::Text("阿莫西林胶囊")},
                            {"a3", Value::Float(10)},
                            {"a4", Value::Text("盒")},
                            {"a5", Value::Date(0)},
                            {"a6", Value::Date(0)},
                            {"a7", Value::Text("*")},
                            {"a8", Value::Text("B1")},
                            {"a9", Value::Text("华北制药")},
                            {"a10", Value::Text("国药准字H13023964")},
                            {"a11", Value::DateTime(now)},
                            {"CkNum", Value::Text("000")}});
  Result match = db.Select(kMatch, MatchParams(0));
  ASSERT_EQ(match.RowCount(), 1u);
  // Day 0 must come back as a real date, not as NULL, and without a time part, whereas created
  // keeps its time.
  EXPECT_EQ(match.At(0, "yxq").AsText(), "1899-12-30");
  EXPECT_EQ(match.At(0, "created").AsText(), "2025-03-03 09:30:15");
  EXPECT_EQ(match.At(0, "CkNum").AsText(), "000");
  // Execute returns the number of rows changed: exactly the one stock row, whose kc goes from 10
  // to 10 + 2.5 = 12.5.
  EXPECT_EQ(db.Execute(kIncrease,
                       [] {
                         Params p = MatchParams(0);
                         p.emplace_back("aa", Value::Float(2.5));
                         return p;
                       }()),
            1);
  EXPECT_DOUBLE_EQ(db.Select(kStockSum, {{"a1", Value::Text("YP001")}}).At(0, "kcl").AsFloat(), 12.5);

  // The values fit together as in a real import: lsh is the djh JH2503030000 with one more digit,
  // and je is sl * jhj = 10 * 1.25 = 12.5. Unlike the stock row, the line carries its missing
  // dates as NULL.
  db.Execute(kInsertLine, {{"lsh", Value::Text("JH25030300000")},
                           {"djh", Value::Text("JH2503030000")},
                           {"code", Value::Text("YP001")},
                           {"name", Value::Text("阿莫西林胶囊")},
                           {"sl", Value::Float(10)},
                           {"jhj", Value::Float(1.25)},
                           {"je", Value::Float(12.5)},
                           {"rq", Value::Date(today)},
                           {"sj", Value::DateTime(now)},
                           {"ckbh", Value::Text("000")},
                           {"sccj", Value::Text("华北制药")},
                           {"pzwh", Value::Text("国药准字H13023964")},
                           {"jp", Value::Text("Admin")},
                           {"yxq", Value::Null()},
                           {"ph", Value::Text("B1")},
                           {"Kind", Value::Text("JH")},
                           {"scrq", Value::Null()},
                           {"jhdw", Value::Text("盒")}});
  Result line = db.Select("select yxq, scrq, rq, Kind from hdmx");
  EXPECT_TRUE(line.At(0, "yxq").IsNull());
  EXPECT_TRUE(line.At(0, "scrq").IsNull());
  EXPECT_EQ(line.At(0, "rq").AsText(), "2025-03-03");
  // The column was selected as Kind and is asked for as "kind": lookup by name must ignore case,
  // whatever case the backend reports.
  EXPECT_EQ(line.At(0, "kind").AsText(), "JH");

  EXPECT_EQ(db.Execute(kPrices, {{"aa", Value::Float(1.13)}, {"ab", Value::Float(1.25)}, {"a1", Value::Text("YP001")}}),
            1);
  db.Execute(kInsertHeader, {{"djh", Value::Text("JH2503030000")},
                             {"kinid", Value::Text("JH")},
                             {"kinmc", Value::Text("进货")},
                             {"ysje", Value::Integer(0)},
                             {"ssje", Value::Integer(0)},
                             {"yfje", Value::Float(12.5)},
                             {"sfje", Value::Float(12.5)},
                             {"jsr", Value::Text("Admin")},
                             {"ghsmc", Value::Text("默认供货商")},
                             {"ghsbh", Value::Text("000")},
                             {"ckbh", Value::Text("000")},
                             {"rq", Value::Date(today)},
                             {"sj", Value::DateTime(now)},
                             {"remark", Value::Text("批量导入")}});
  db.Commit();

  // The prefix JH250303 finds the header just written, while JH250304 matches no row, for which
  // Max still returns one row holding NULL. The column has no alias, so it is read by index.
  EXPECT_EQ(db.Select(" select Max(djh) From hd where djh Like 'JH250303%' ").At(0, 0).AsText(), "JH2503030000");
  EXPECT_TRUE(db.Select(" select Max(djh) From hd where djh Like 'JH250304%' ").At(0, 0).IsNull());
  EXPECT_EQ(db.Select(" select Max(pkcode) From kcmx where pkcode Like '250303%' ").At(0, 0).AsText(), "2503030000");
  Result header = db.Select("select ysje, yfje, sj from hd");
  // Amounts must read back in their shortest form, "0" and "12.5", with no padding zeros,
  // whichever column type the dialect uses.
  EXPECT_EQ(header.At(0, "ysje").AsText(), "0");
  EXPECT_EQ(header.At(0, "yfje").AsText(), "12.5");
  EXPECT_EQ(header.At(0, "sj").AsText(), "2025-03-03 09:30:15");
  EXPECT_EQ(db.Select(kLookup, {{"Proid", Value::Text("YP001")}}).At(0, "cxj").AsText(), "1.13");
}

TEST_P(ClinicTablesTest, DrugCodesCompareExactly) {
  db_->Execute("insert into product(Proid,name) values('YP001','x')");
  // Neither a change of case nor a trailing space may match YP001. A case-insensitive collation
  // would break the first check, a blank-padded character type the second.
  EXPECT_TRUE(db_->Select(kLookup, {{"Proid", Value::Text("yp001")}}).Empty());
  EXPECT_TRUE(db_->Select(kLookup, {{"Proid", Value::Text("YP001 ")}}).Empty());
}

// The backend's name becomes the suffix of each test's name, so it must be unique among the values
// and hold only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Dialects, ClinicTablesTest, ::testing::Values(test_support::ProgramBackend()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stockimport::db
