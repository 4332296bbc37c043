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
#include "stockimport/tests/db/no_savepoints_connection.h"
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

constexpr const char* kForeignSqlite = R"(
CREATE TABLE PRODUCT (ID INTEGER PRIMARY KEY AUTOINCREMENT, PROID VARCHAR(20), NAME VARCHAR(50),
  DEGREE VARCHAR(10), JHJ NUMERIC(18,4), CXJ NUMERIC(18,4), BRIFE VARCHAR(50), SCCJ VARCHAR(50),
  PZWH VARCHAR(50), STANDARD VARCHAR(50), ZT INTEGER DEFAULT 1);
CREATE TABLE kcmx (pkcode CHAR(10), bh VARCHAR(20), mc VARCHAR(50), kc DOUBLE, dw VARCHAR(10),
  yxq DATETIME, scrq DATETIME, gg VARCHAR(20), ph VARCHAR(20), sccj VARCHAR(50), pzwh VARCHAR(50),
  created DATETIME, CkNum VARCHAR(3), bz VARCHAR(50) DEFAULT '');
CREATE TABLE hdmx (id INTEGER PRIMARY KEY, lsh VARCHAR(30), djh VARCHAR(20), code VARCHAR(20),
  name VARCHAR(50), sl FLOAT, jhj MONEY, je MONEY, rq DATE, sj DATETIME, ckbh VARCHAR(3),
  sccj VARCHAR(50), pzwh VARCHAR(50), jp VARCHAR(10), yxq DATE, ph VARCHAR(20), Kind VARCHAR(2),
  scrq DATE, jhdw VARCHAR(10), flag INTEGER DEFAULT 0);
CREATE TABLE hd (djh VARCHAR(20), kinid VARCHAR(2), kinmc VARCHAR(10), ysje INTEGER, ssje INTEGER,
  yfje FLOAT, sfje FLOAT, jsr VARCHAR(10), ghsmc VARCHAR(50), ghsbh VARCHAR(10), ckbh VARCHAR(3),
  rq DATE, sj DATETIME, remark VARCHAR(100), shr VARCHAR(10) DEFAULT 'x')
)";

constexpr const char* kForeignPostgres = R"(
CREATE TABLE product (id serial PRIMARY KEY, proid varchar(20), name varchar(50), degree varchar(10),
  jhj numeric(18,4), cxj numeric(18,4), brife varchar(50), sccj varchar(50), pzwh varchar(50),
  standard varchar(50), zt integer DEFAULT 1);
CREATE TABLE kcmx (pkcode char(14), bh char(20), mc varchar(50), kc numeric(18,3), dw varchar(10),
  yxq timestamp, scrq timestamp, gg varchar(20), ph varchar(20), sccj varchar(50), pzwh varchar(50),
  created timestamp, cknum char(3), bz varchar(50) DEFAULT '');
CREATE TABLE hdmx (id serial PRIMARY KEY, lsh varchar(30), djh char(16), code varchar(20), name varchar(50),
  sl real, jhj numeric(18,4), je numeric(18,4), rq date, sj timestamp, ckbh varchar(3), sccj varchar(50),
  pzwh varchar(50), jp varchar(10), yxq date, ph varchar(20), kind varchar(2), scrq date, jhdw varchar(10),
  flag integer DEFAULT 0);
CREATE TABLE hd (djh char(16), kinid varchar(2), kinmc varchar(10), ysje integer, ssje integer,
  yfje double precision, sfje double precision, jsr varchar(10), ghsmc varchar(50), ghsbh varchar(10),
  ckbh varchar(3), rq date, sj timestamp, remark varchar(100), shr varchar(10) DEFAULT 'x')
)";

}  // namespace

std::string ForeignSchema(ClinicFixture::Backend backend) {
  return backend == ClinicFixture::Backend::kSqlite ? kForeignSqlite : kForeignPostgres;
}

ClinicFixture::ClinicFixture(Backend backend, const std::string& foreignSchema, Savepoints savepoints)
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
  if (savepoints == Savepoints::kOff)
    withoutSavepoints_ = std::make_unique<db::test_support::NoSavepointsConnection>(*db_);
}

ClinicFixture::~ClinicFixture() {
  withoutSavepoints_.reset();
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
