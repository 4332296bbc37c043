// make-demo-db: creates a demo clinic database file for StockImport.
//
//   make-demo-db <program folder> [--key K] [--drugs N --stock-rows M]
//
// Writes <program folder>/database/Zuzorivu.dat, keyed with the shipped
// database password (or K), holding the clinic tables with a small catalogue
// of drugs and a few stock rows. --drugs and --stock-rows add N synthetic
// drugs (codes "D00001"...) and M synthetic stock rows instead, for measuring
// the import. An existing database file is never overwritten.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/utf8_path.h"
#include "common/time/day_date.h"
#include "stockimport/core/db/clinic_connection.h"
#include "stockimport/core/db/clinic_schema.h"
#include "stockimport/core/db/settings.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/errors.h"

namespace {

using stockimport::db::Connection;
using stockimport::db::Params;
using stockimport::db::Value;

struct Options {
  std::filesystem::path programFolder;
  std::string key = stockimport::db::Settings().localDbPassword;
  long drugs = 0;  // 0: the demo catalogue
  long stockRows = 0;
};

struct Drug {
  const char* code;
  const char* name;
  const char* unit;
  const char* maker;
  const char* approval;
  const char* standard;
  double price;
};

const Drug kCatalogue[] = {
    {"YP0001", "阿莫西林胶囊", "盒", "华北制药股份有限公司", "国药准字H13023964", "0.25g*24粒", 8.50},
    {"YP0002", "头孢氨苄片", "盒", "石药集团欧意药业有限公司", "国药准字H13022530", "0.125g*24片", 6.20},
    {"YP0003", "布洛芬缓释胶囊", "盒", "中美天津史克制药有限公司", "国药准字H10900089", "0.3g*20粒", 15.80},
    {"YP0004", "复方甘草片", "瓶", "北京双吉制药有限公司", "国药准字H11021472", "100片", 4.30},
    {"YP0005", "板蓝根颗粒", "袋", "广州白云山和记黄埔中药有限公司", "国药准字Z44021940", "10g*20袋", 12.00},
    {"YP0006", "维生素C片", "瓶", "东北制药集团沈阳第一制药有限公司", "国药准字H21022140", "0.1g*100片", 2.50},
    {"YP0007", "葡萄糖注射液", "瓶", "四川科伦药业股份有限公司", "国药准字H51021157", "5% 250ml", 3.15},
    {"YP0008", "氯化钠注射液", "瓶", "四川科伦药业股份有限公司", "国药准字H51021158", "0.9% 250ml", 2.80},
    {"YP0009", "硝苯地平缓释片", "盒", "拜耳医药保健有限公司", "国药准字J20100019", "30mg*7片", 32.60},
    {"YP0010", "盐酸二甲双胍片", "盒", "中美上海施贵宝制药有限公司", "国药准字H20023370", "0.5g*20片", 18.90},
    {"YP0011", "藿香正气水", "盒", "太极集团重庆涪陵制药厂有限公司", "国药准字Z50020409", "10ml*10支", 9.80},
    {"YP0012", "红霉素软膏", "支", "上海信谊药厂有限公司", "国药准字H31022074", "1%*10g", 1.90},
};

const char kInsertProduct[] =
    "insert into product(Proid,name,degree,jhj,cxj,brife,sccj,pzwh,standard) "
    "values(:Proid,:name,:degree,:jhj,:cxj,:brife,:sccj,:pzwh,:standard)";
const char kInsertStock[] =
    "insert into kcmx(pkcode,bh,mc,kc,dw,yxq,scrq,gg,ph,sccj,pzwh,created,CkNum) "
    "values(:pkcode,:bh,:mc,:kc,:dw,:yxq,:scrq,:gg,:ph,:sccj,:pzwh,:created,'000')";

void InsertProduct(Connection& db, const std::string& code, const std::string& name, const std::string& unit,
                   const std::string& maker, const std::string& approval, const std::string& standard, double price) {
  db.Execute(kInsertProduct, {{"Proid", Value::Text(code)},
                              {"name", Value::Text(name)},
                              {"degree", Value::Text(unit)},
                              {"jhj", Value::Float(price)},
                              {"cxj", Value::Float(price)},
                              {"brife", Value::Text("")},
                              {"sccj", Value::Text(maker)},
                              {"pzwh", Value::Text(approval)},
                              {"standard", Value::Text(standard)}});
}

void InsertStock(Connection& db, const std::string& key, const std::string& code, const std::string& name,
                 double quantity, const std::string& unit, common::DayDateTime expiry, common::DayDateTime made,
                 const std::string& batch, const std::string& maker, const std::string& approval,
                 common::DayDateTime created) {
  db.Execute(kInsertStock, {{"pkcode", Value::Text(key)},
                            {"bh", Value::Text(code)},
                            {"mc", Value::Text(name)},
                            {"kc", Value::Float(quantity)},
                            {"dw", Value::Text(unit)},
                            {"yxq", Value::Date(expiry)},
                            {"scrq", Value::Date(made)},
                            {"gg", Value::Text("*")},
                            {"ph", Value::Text(batch)},
                            {"sccj", Value::Text(maker)},
                            {"pzwh", Value::Text(approval)},
                            {"created", Value::DateTime(created)}});
}

std::string Padded(long number, int width) {
  std::string digits = std::to_string(number);
  return std::string(digits.size() < static_cast<size_t>(width) ? width - digits.size() : 0, '0') + digits;
}

// The demo catalogue, with stock of three drugs booked a year ago.
void FillDemo(Connection& db) {
  for (const Drug& d : kCatalogue) InsertProduct(db, d.code, d.name, d.unit, d.maker, d.approval, d.standard, d.price);
  common::DayDateTime booked = common::ToDayDateTime({2024, 3, 1, 10, 0, 0});
  std::string prefix = common::FormatYymmdd(booked);
  common::DayDateTime expiry = common::ToDayDateTime({2027, 6, 30});
  common::DayDateTime made = common::ToDayDateTime({2024, 1, 15});
  int sequence = 0;
  for (int i : {0, 2, 6}) {
    const Drug& d = kCatalogue[i];
    InsertStock(db, prefix + Padded(sequence++, 4), d.code, d.name, 20 + 10 * i, d.unit, expiry, made, "240115",
                d.maker, d.approval, booked);
  }
}

// Synthetic drugs and stock rows; the stock-row keys lie on days before 2024
// so that they never meet the keys an import draws today.
void FillSynthetic(Connection& db, long drugs, long stockRows) {
  for (long i = 1; i <= drugs; ++i) {
    std::string n = Padded(i, 5);
    InsertProduct(db, "D" + n, "测试药品" + n, "盒", "测试制药有限公司", "国药准字H" + Padded(i, 8), "10mg*10片",
                  1.0 + static_cast<double>(i % 100) / 4);
  }
  common::DayDateTime lastDay = common::ToDayDateTime({2023, 12, 31, 9, 0, 0});
  for (long r = 0; r < stockRows; ++r) {
    long drug = r % drugs + 1;
    std::string n = Padded(drug, 5);
    common::DayDateTime day = lastDay - static_cast<double>(r / 10000);
    common::DayDateTime expiry = common::ToDayDateTime({2026, 1, 1}) + static_cast<double>(r / drugs % 700);
    InsertStock(db, common::FormatYymmdd(day) + Padded(r % 10000, 4), "D" + n, "测试药品" + n, 5 + r % 50, "盒", expiry,
                common::ToDayDateTime({2023, 6, 1}), "P" + Padded(r / drugs, 6), "测试制药有限公司",
                "国药准字H" + Padded(drug, 8), day);
  }
}

bool ReadCount(const std::string& text, long& out) {
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && stop == end && out >= 0;
}

int Usage() {
  std::cerr << "usage: make-demo-db <program folder> [--key K] [--drugs N --stock-rows M]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  common::UseUtf8Console();
  // UTF-8 on every system: on Windows argv holds the ANSI code page, which
  // a folder's name need not fit.
  const std::vector<std::string> args = common::Utf8Arguments(argc, argv);
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool hasValue = i + 1 < args.size();
    if (arg == "--key" && hasValue) {
      options.key = args[++i];
    } else if (arg == "--drugs" && hasValue) {
      if (!ReadCount(args[++i], options.drugs)) return Usage();
    } else if (arg == "--stock-rows" && hasValue) {
      if (!ReadCount(args[++i], options.stockRows)) return Usage();
    } else if (options.programFolder.empty() && !arg.empty() && arg[0] != '-') {
      options.programFolder = common::PathFromUtf8(arg);
    } else {
      return Usage();
    }
  }
  if (options.programFolder.empty() || (options.stockRows > 0 && options.drugs == 0)) return Usage();

  std::filesystem::path file = stockimport::db::LocalDatabaseFile(options.programFolder);
  bool created = false;
  try {
    std::filesystem::create_directories(file.parent_path());
    auto db = stockimport::db::CreateSqliteDatabase(file, options.key);
    created = true;
    db->Begin();
    stockimport::db::CreateClinicTables(*db, stockimport::db::Dialect::kSqlite);
    if (options.drugs > 0)
      FillSynthetic(*db, options.drugs, options.stockRows);
    else
      FillDemo(*db);
    db->Commit();
  } catch (const std::exception& e) {
    std::cerr << "make-demo-db: " << e.what() << "\n";
    // A half-made file would block the next attempt: remove what we created.
    std::error_code ec;
    if (created) std::filesystem::remove(file, ec);
    return 1;
  }
  std::cout << common::PathToUtf8(file) << "\n";
  return 0;
}
