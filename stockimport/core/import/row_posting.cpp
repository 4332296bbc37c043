#include "stockimport/core/import/row_posting.h"

#include <exception>

#include "stockimport/core/errors.h"
#include "stockimport/core/import/cents.h"
#include "stockimport/core/import/numbering.h"
#include "stockimport/core/import/trimmed.h"

namespace stockimport {
namespace {

constexpr const char* kWarehouse = "000";

// Each parameter is named after the column it is compared with or fills, in
// every statement alike.
constexpr const char* kStockSum = "select sum(kc)as kcl from kcmx where bh=:bh and CkNum='000'";
constexpr const char* kProductLookup =
    "select name,degree,jhj,cxj,brife,sccj,pzwh,standard from product where Proid=:Proid";
constexpr const char* kStockMatch = "select * from kcmx where bh=:bh and yxq=:yxq  and ph=:ph and CkNum=:CkNum";
constexpr const char* kStockIncrease =
    "Update kcmx set kc=kc+:kc where bh=:bh and yxq=:yxq  and ph=:ph and CkNum=:CkNum";
constexpr const char* kStockInsert =
    "Insert into kcmx(pkcode,bh,mc,kc,dw,yxq,scrq,gg,ph,sccj,pzwh,created,CkNum) "
    "values(:pkcode,:bh,:mc,:kc,:dw,:yxq,:scrq,:gg,:ph,:sccj,:pzwh,:created,:CkNum)";
constexpr const char* kLineInsert =
    "Insert into hdmx(lsh,djh,code,name,sl,jhj,je,rq,sj,ckbh,sccj,pzwh,jp,yxq,ph,Kind,scrq,jhdw) \n"
    "values(:lsh,:djh,:code,:name,:sl,:jhj,:je,:rq,:sj,:ckbh,:sccj,:pzwh,:jp,:yxq,:ph,:Kind,:scrq,:jhdw)";
constexpr const char* kPriceUpdate = "update product set cxj=:cxj,jhj=:jhj where Proid=:Proid ";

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

void Book(db::Connection& db, const RowValues& v, const Drug& drug, double stockOnHand, const common::Clock& clock,
          ImportState& state) {
  const db::Params matchParams{{"bh", db::Value::Text(v.code)},
                               {"yxq", db::Value::Date(v.expiry)},
                               {"ph", db::Value::Text(v.batch)},
                               {"CkNum", db::Value::Text(kWarehouse)}};
  common::DayDateTime now = clock.Now();
  common::DayDateTime today = common::DatePart(now);

  if (!db.Select(kStockMatch, matchParams).Empty()) {
    db::Params increase = matchParams;
    increase.emplace_back("kc", db::Value::Float(v.quantity));
    db.Execute(kStockIncrease, increase);
  } else {
    std::string key = NextCode(db, CodeColumn::kStockRowKey, common::FormatYymmdd(today));
    db.Execute(kStockInsert, {{"pkcode", db::Value::Text(key)},
                              {"bh", db::Value::Text(v.code)},
                              {"mc", db::Value::Text(drug.name)},
                              {"kc", db::Value::Float(v.quantity)},
                              {"dw", db::Value::Text(drug.degree)},
                              {"yxq", db::Value::Date(v.expiry)},
                              {"scrq", db::Value::Date(v.production)},
                              {"gg", db::Value::Text("*")},
                              {"ph", db::Value::Text(v.batch)},
                              {"sccj", db::Value::Text(drug.sccj)},
                              {"pzwh", db::Value::Text(drug.pzwh)},
                              {"created", db::Value::DateTime(now)},
                              {"CkNum", db::Value::Text(kWarehouse)}});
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
             {{"cxj", db::Value::Float(AveragePrice(stockOnHand, drug.averagePrice, v.quantity, v.price))},
              {"jhj", db::Value::Float(v.price)},
              {"Proid", db::Value::Text(v.code)}});
}

// Adds the row to the run's rejections, for `reason`.
void Reject(ImportState& state, size_t row, const RowValues& v, const std::string& reason) {
  state.rejections.push_back({row, v.code, v.batch, v.expiry, reason});
}

}  // namespace

double AveragePrice(double stockOnHand, double currentAverage, double quantity, double unitPrice) {
  double total = stockOnHand + quantity;
  if (!(total > 0)) return unitPrice;
  return RoundToCents((stockOnHand * currentAverage + quantity * unitPrice) / total);
}

void PostRow(db::Connection& db, const workbook::Sheet& sheet, const WorkbookColumns& columns, size_t row,
             const std::string& drugCode, const common::Clock& clock, ImportState& state,
             const std::string* failedBefore) {
  RowValues v;
  v.code = drugCode;
  v.batch = Trimmed(sheet.ReadText(row, columns.batch));
  v.expiry = DateOrZero(sheet, row, columns.expiry);

  double stockOnHand = 0.0;
  db::Result sum = db.Select(kStockSum, {{"bh", db::Value::Text(v.code)}});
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

  auto rejectFailed = [&](const std::string& reason) {
    ++state.ErrorCount;
    Reject(state, row, v, "入库失败：" + reason);
  };
  if (failedBefore) return rejectFailed(*failedBefore);

  // The row is booked whole or not at all: a failing statement undoes the
  // row's earlier statements, so no stock increase stays without its line.
  // Without savepoints the run undoes them (RowBookingFailed).
  const bool savepoints = db.HasSavepoints();
  if (savepoints) db.Savepoint(kRowSavepoint);
  try {
    Book(db, v, drug, stockOnHand, clock, state);
  } catch (const DatabaseBusyError&) {
    throw;
  } catch (const std::exception& failure) {
    if (!savepoints) throw RowBookingFailed(row, failure.what());
    db.RollbackToSavepoint(kRowSavepoint);
    db.ReleaseSavepoint(kRowSavepoint);
    return rejectFailed(failure.what());
  }
  if (savepoints) db.ReleaseSavepoint(kRowSavepoint);
  ++state.PostedCount;
  state.DocumentTotal += v.quantity * v.price;
}

}  // namespace stockimport
