#include "stockimport/core/import/row_posting.h"

#include <exception>

#include "stockimport/core/import/numbering.h"
#include "stockimport/core/import/text_util.h"

namespace stockimport {
namespace {

constexpr const char* kWarehouse = "000";

// The statements are the charging program's own texts and keep its parameter
// names, which are positions rather than columns: ":a2" is kcmx.yxq in the
// match and kcmx.mc in the insert. So each binding below is written beside the
// column it fills, and the names are spelt once here, per statement.
namespace match {  // kStockMatch and kStockIncrease
constexpr const char* kBh = "a1";
constexpr const char* kYxq = "a2";
constexpr const char* kPh = "a4";
constexpr const char* kCkNum = "CkNum";
constexpr const char* kIncrease = "aa";  // the quantity added to kc
}  // namespace match
namespace insert {  // kStockInsert
constexpr const char* kPkcode = "aa";
constexpr const char* kBh = "a1";
constexpr const char* kMc = "a2";
constexpr const char* kKc = "a3";
constexpr const char* kDw = "a4";
constexpr const char* kYxq = "a5";
constexpr const char* kScrq = "a6";
constexpr const char* kGg = "a7";
constexpr const char* kPh = "a8";
constexpr const char* kSccj = "a9";
constexpr const char* kPzwh = "a10";
constexpr const char* kCreated = "a11";
constexpr const char* kCkNum = "CkNum";
}  // namespace insert
namespace price {  // kPriceUpdate
constexpr const char* kCxj = "aa";
constexpr const char* kJhj = "ab";
constexpr const char* kProid = "a1";
}  // namespace price

constexpr const char* kStockSum = "select sum(kc)as kcl from kcmx where bh=:a1 and CkNum='000'";
constexpr const char* kProductLookup =
    "select name,degree,jhj,cxj,brife,sccj,pzwh,standard from product where Proid=:Proid";
constexpr const char* kStockMatch = "select * from kcmx where bh=:a1 and yxq=:a2  and ph=:a4 and CkNum=:CkNum";
constexpr const char* kStockIncrease =
    "Update kcmx set kc=kc+:aa where bh=:a1 and yxq=:a2  and ph=:a4 and CkNum=:CkNum";
constexpr const char* kStockInsert =
    "Insert into kcmx(pkcode,bh,mc,kc,dw,yxq,scrq,gg,ph,sccj,pzwh,created,CkNum) "
    "values(:aa,:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9,:a10,:a11,:CkNum)";
constexpr const char* kLineInsert =
    "Insert into hdmx(lsh,djh,code,name,sl,jhj,je,rq,sj,ckbh,sccj,pzwh,jp,yxq,ph,Kind,scrq,jhdw) \n"
    "values(:lsh,:djh,:code,:name,:sl,:jhj,:je,:rq,:sj,:ckbh,:sccj,:pzwh,:jp,:yxq,:ph,:Kind,:scrq,:jhdw)";
constexpr const char* kPriceUpdate = "update product set cxj=:aa,jhj=:ab where Proid=:a1 ";

constexpr const char* kRowSavepoint = "stock_row";

// A date cell's value: its date part, or the zero date when the cell has none.
common::DayDateTime DateOrZero(const workbook::Sheet& sheet, size_t row, size_t column) {
  auto date = sheet.ReadDate(row, column);
  return date ? common::DatePart(*date) : 0.0;
}

db::Value DateOrNull(common::DayDateTime date) { return date != 0.0 ? db::Value::Date(date) : db::Value::Null(); }

struct Drug {
  std::string name, degree, sccj, pzwh;
  double averagePrice;
};

struct RowValues {
  std::string code, batch;
  common::DayDateTime expiry, production;
  double quantity, price;
};

void Book(db::Connection& db, const RowValues& v, const Drug& drug, double stockOnHand, ImportState& state) {
  const db::Params matchParams{{match::kBh, db::Value::Text(v.code)},
                               {match::kYxq, db::Value::Date(v.expiry)},
                               {match::kPh, db::Value::Text(v.batch)},
                               {match::kCkNum, db::Value::Text(kWarehouse)}};
  common::DayDateTime now = common::Now();
  common::DayDateTime today = common::DatePart(now);

  if (!db.Select(kStockMatch, matchParams).Empty()) {
    db::Params increase = matchParams;
    increase.emplace_back(match::kIncrease, db::Value::Float(v.quantity));
    db.Execute(kStockIncrease, increase);
  } else {
    std::string key = NextCode(db, CodeColumn::kStockRowKey, common::FormatYymmdd(today));
    db.Execute(kStockInsert, {{insert::kPkcode, db::Value::Text(key)},
                              {insert::kBh, db::Value::Text(v.code)},
                              {insert::kMc, db::Value::Text(drug.name)},
                              {insert::kKc, db::Value::Float(v.quantity)},
                              {insert::kDw, db::Value::Text(drug.degree)},
                              {insert::kYxq, db::Value::Date(v.expiry)},
                              {insert::kScrq, db::Value::Date(v.production)},
                              {insert::kGg, db::Value::Text("*")},
                              {insert::kPh, db::Value::Text(v.batch)},
                              {insert::kSccj, db::Value::Text(drug.sccj)},
                              {insert::kPzwh, db::Value::Text(drug.pzwh)},
                              {insert::kCreated, db::Value::DateTime(now)},
                              {insert::kCkNum, db::Value::Text(kWarehouse)}});
  }

  db.Execute(kLineInsert, {{"lsh", db::Value::Text(state.documentNumber + std::to_string(state.PostedCount))},
                           {"djh", db::Value::Text(state.documentNumber)},
                           {"code", db::Value::Text(v.code)},
                           {"name", db::Value::Text(drug.name)},
                           {"sl", db::Value::Float(v.quantity)},
                           {"jhj", db::Value::Float(v.price)},
                           {"je", db::Value::Float(v.quantity * v.price)},
                           {"rq", db::Value::Date(today)},
                           {"sj", db::Value::DateTime(now)},
                           {"ckbh", db::Value::Text(kWarehouse)},
                           {"sccj", db::Value::Text(drug.sccj)},
                           {"pzwh", db::Value::Text(drug.pzwh)},
                           {"jp", db::Value::Text("Admin")},
                           {"yxq", DateOrNull(v.expiry)},
                           {"ph", db::Value::Text(v.batch)},
                           {"Kind", db::Value::Text("JH")},
                           {"scrq", DateOrNull(v.production)},
                           {"jhdw", db::Value::Text(drug.degree)}});

  db.Execute(kPriceUpdate,
             {{price::kCxj, db::Value::Float(AveragePrice(stockOnHand, drug.averagePrice, v.quantity, v.price))},
              {price::kJhj, db::Value::Float(v.price)},
              {price::kProid, db::Value::Text(v.code)}});
}

// Lists the row as rejected for `reason`: its rejection line, and the row
// among the rejected rows.
void Reject(ImportState& state, size_t row, const RowValues& v, const std::string& reason) {
  state.errorList.push_back(RejectionLine(v.code, v.batch, v.expiry, " " + reason));
  state.rejectedRows.push_back({row, OneLine(reason)});
}

}  // namespace

std::string RejectionLine(const std::string& drugCode, const std::string& batch, common::DayDateTime expiry,
                          const std::string& ending) {
  return OneLine("信息错误 药品编码--" + drugCode + "；批号---" + batch + "；有效期---" +
                 common::FormatIsoDate(expiry) + ending);
}

double AveragePrice(double stockOnHand, double currentAverage, double quantity, double unitPrice) {
  double total = stockOnHand + quantity;
  if (!(total > 0)) return unitPrice;
  return RoundToCents((stockOnHand * currentAverage + quantity * unitPrice) / total);
}

void PostRow(db::Connection& db, const workbook::Sheet& sheet, const WorkbookColumns& columns, size_t row,
             const std::string& drugCode, ImportState& state) {
  RowValues v;
  v.code = drugCode;
  v.batch = Trimmed(sheet.ReadText(row, columns.batch));
  v.expiry = DateOrZero(sheet, row, columns.expiry);

  double stockOnHand = 0.0;
  // The sum's :a1 is kcmx.bh, as in the match.
  db::Result sum = db.Select(kStockSum, {{match::kBh, db::Value::Text(v.code)}});
  if (!sum.Empty()) stockOnHand = sum.At(0, "kcl").AsFloat();

  db::Result product = db.Select(kProductLookup, {{"Proid", db::Value::Text(v.code)}});
  if (product.Empty()) {
    Reject(state, row, v, "药品资料不存在");
    return;
  }
  // P0, the price at which the stock on hand enters the new average, is the
  // drug's current average purchase price.
  Drug drug{Trimmed(product.At(0, "name").AsText()), Trimmed(product.At(0, "degree").AsText()),
            Trimmed(product.At(0, "sccj").AsText()), Trimmed(product.At(0, "pzwh").AsText()),
            product.At(0, "cxj").AsFloat()};

  v.production = DateOrZero(sheet, row, columns.production);
  v.quantity = sheet.ReadFloat(row, columns.quantity);
  v.price = sheet.ReadFloat(row, columns.price);

  // The row is booked whole or not at all: a failing statement undoes the
  // row's earlier statements, so no stock increase stays without its line.
  db.Savepoint(kRowSavepoint);
  try {
    Book(db, v, drug, stockOnHand, state);
  } catch (const std::exception& failure) {
    db.RollbackToSavepoint(kRowSavepoint);
    db.ReleaseSavepoint(kRowSavepoint);
    ++state.ErrorCount;
    Reject(state, row, v, std::string("入库失败：") + failure.what());
    return;
  }
  db.ReleaseSavepoint(kRowSavepoint);
  ++state.PostedCount;
  state.DocumentTotal += v.quantity * v.price;
}

}  // namespace stockimport
