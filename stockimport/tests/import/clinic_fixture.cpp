#include "stockimport/tests/import/clinic_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/platform/utf8_path.h"
#include "common/testing/temp_folder.h"
#include "common/text/gbk.h"
#include "stockimport/core/db/clinic_schema.h"
#include "stockimport/core/db/odbc_connection.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport {
namespace {

void Seed(db::Connection& db) {
  struct Drug {
    const char *code, *name, *degree, *sccj, *pzwh;
    double jhj, cxj;
  } drugs[] = {
      {"1001", "阿莫西林胶囊", "盒", "华北制药", "国药准字H13023964", 2.0, 2.0},
      {"1002", " 布洛芬缓释胶囊 ", "盒 ", "中美史克", "国药准字H10900089", 1.0, 1.0},
      {"1003", "维生素C片", "瓶", "东北制药", "国药准字H21020789", 0.5, 0.5},
      {"1004", "板蓝根颗粒", "袋", "白云山", "国药准字Z44021940", 3.0, 3.0},
  };
  for (const Drug& d : drugs)
    db.Execute("insert into product(Proid,name,degree,sccj,pzwh,jhj,cxj) values(:p,:n,:d,:s,:z,:j,:c)",
               {{"p", db::Value::Text(d.code)},
                {"n", db::Value::Text(d.name)},
                {"d", db::Value::Text(d.degree)},
                {"s", db::Value::Text(d.sccj)},
                {"z", db::Value::Text(d.pzwh)},
                {"j", db::Value::Float(d.jhj)},
                {"c", db::Value::Float(d.cxj)}});
  const char* stock =
      "insert into kcmx(pkcode,bh,mc,kc,dw,yxq,scrq,gg,ph,CkNum) values(:k,'1002','布洛芬',:q,'盒',:y,:y,'*',:b,:w)";
  db.Execute(stock, {{"k", db::Value::Text("2001010000")},
                     {"q", db::Value::Float(6)},
                     {"y", db::Value::Date(common::ToDayDateTime({2026, 12, 31}))},
                     {"b", db::Value::Text("OLD")},
                     {"w", db::Value::Text("000")}});
  db.Execute(stock, {{"k", db::Value::Text("2001010001")},
                     {"q", db::Value::Float(100)},
                     {"y", db::Value::Date(common::ToDayDateTime({2026, 12, 31}))},
                     {"b", db::Value::Text("OTHER")},
                     {"w", db::Value::Text("001")}});
}

void CreateTables(db::Connection& db, db::Dialect dialect, const std::string& foreignSchema) {
  if (foreignSchema.empty()) return db::CreateClinicTables(db, dialect);
  size_t pos = 0;
  while (pos < foreignSchema.size()) {
    size_t end = std::min(foreignSchema.find(';', pos), foreignSchema.size());
    std::string statement = foreignSchema.substr(pos, end - pos);
    if (statement.find_first_not_of(" \r\n\t") != std::string::npos) db.Execute(statement);
    pos = end + 1;
  }
}

}  // namespace

ClinicFixture::ClinicFixture(Backend backend, const std::string& foreignSchema)
    : backend_(backend),
      folder_(common::test_support::MakeUniqueFolder(std::filesystem::temp_directory_path(), "import-test")) {
  if (backend == Backend::kSqlite) {
    std::filesystem::create_directory(folder_ / "database");
    db_ = db::CreateSqliteDatabase(folder_ / "database" / "Zuzorivu.dat", "tavimerlonbex");
    CreateTables(*db_, db::Dialect::kSqlite, foreignSchema);
  } else {
    db_ = db::OpenOdbcDatabase(db::test_support::TestServerLogin());
    for (const char* table : {"hdmx", "hd", "kcmx", "product"})
      db_->Execute(std::string("drop table if exists ") + table);
    CreateTables(*db_, db::Dialect::kPostgreSql, foreignSchema);
  }
  Seed(*db_);
}

ClinicFixture::~ClinicFixture() {
  db_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path ClinicFixture::Workbook(const std::string& name) {
  return std::filesystem::path(IMPORT_TEST_DATA_DIR) / name;
}

std::string ClinicFixture::Scalar(const std::string& sql) {
  db::Result r = db_->Select(sql);
  return r.Empty() ? std::string() : r.At(0, 0).AsText();
}

int ClinicFixture::Count(const std::string& table) {
  return static_cast<int>(db_->Select("select count(*) from " + table).At(0, 0).AsFloat());
}

std::string ClinicFixture::ErrorListFile() const {
  std::ifstream in(folder_ / common::PathFromUtf8("未导入库存信息.txt"), std::ios::binary);
  if (!in) return "<missing>";
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return common::GbkToUtf8(bytes);
}

}  // namespace stockimport
