/*
 * Checks the two steps that turn a statement with :name parameters into one with ? markers.
 * ToPositional rewrites the text and lists the names in marker order, and BindOrder then looks up
 * a value for each listed name. For "bh=:a1 or code=:a1" the list is a1, a1, so the same value is
 * bound twice. The lists must stay in step with the markers, or values would land in the wrong
 * columns.
 */
#include "stockimport/core/db/named_params.h"

#include <gtest/gtest.h>

#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

struct ParseCase {
  const char* name;
  const char* sql;
  const char* positional;
  std::vector<std::string> names;
};

class NamedParameters : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NamedParameters, BecomeMarkersInOrder) {
  const ParseCase& c = GetParam();
  PositionalSql out = ToPositional(c.sql);
  EXPECT_EQ(out.sql, c.positional) << c.name;
  EXPECT_EQ(out.names, c.names) << c.name;
}

// A colon starts a parameter only outside quotes and directly before a name. Those in literals, in
// quoted identifiers, in a :: cast or standing alone stay as they are, and a doubled quote does
// not end its literal.
INSTANTIATE_TEST_SUITE_P(
    Statements, NamedParameters,
    ::testing::Values(
        ParseCase{"no parameters", "select 1", "select 1", {}},
        ParseCase{"one", "select * from product where Proid=:Proid", "select * from product where Proid=?", {"Proid"}},
        ParseCase{"digits and underscore", "values(:a1,:a10,:Ck_Num)", "values(?,?,?)", {"a1", "a10", "Ck_Num"}},
        ParseCase{"name used twice", "where bh=:a1 or code=:a1", "where bh=? or code=?", {"a1", "a1"}},
        ParseCase{"literal kept",
                  "select sum(kc)as kcl from kcmx where bh=:a1 and CkNum='000'",
                  "select sum(kc)as kcl from kcmx where bh=? and CkNum='000'",
                  {"a1"}},
        ParseCase{"colon inside literal", "where a=':x' and b=:y", "where a=':x' and b=?", {"y"}},
        ParseCase{"doubled quote inside literal", "where a='it''s :x' and b=:y", "where a='it''s :x' and b=?", {"y"}},
        ParseCase{"colon inside quoted identifier",
                  "select \"a:b\" from t where c=:c",
                  "select \"a:b\" from t where c=?",
                  {"c"}},
        ParseCase{"cast kept", "select :v::date", "select ?::date", {"v"}},
        ParseCase{"lone colon kept", "select 'a' || : || :b", "select 'a' || : || ?", {"b"}},
        ParseCase{"line break between parts",
                  "Insert into hd(djh) \n values(:djh)",
                  "Insert into hd(djh) \n values(?)",
                  {"djh"}},
        ParseCase{"parameter at the end",
                  "update product set cxj=:aa where Proid=:a1",
                  "update product set cxj=? where Proid=?",
                  {"aa", "a1"}}),
    [](const auto& info) {
      std::string n = info.param.name;
      // Blanks are not allowed in test names, so "name used twice" becomes "name_used_twice".
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(BindOrder, PicksValuesByNameWithoutRegardToCase) {
  // The key CKNUM has to serve the name CkNum, and a value that no marker asks for is ignored.
  Params params{{"a1", Value::Text("x")}, {"CKNUM", Value::Text("000")}, {"unused", Value::Integer(1)}};
  std::vector<const Value*> values = BindOrder({"a1", "CkNum", "a1"}, params);
  ASSERT_EQ(values.size(), 3u);
  // The results point into params and are not copies, so params must outlive them.
  EXPECT_EQ(values[0], &params[0].second);
  EXPECT_EQ(values[1], &params[1].second);
  EXPECT_EQ(values[2], &params[0].second);
}

TEST(BindOrder, MissingParameterIsNamed) {
  Params params{{"a1", Value::Text("x")}};
  try {
    // a1 has a value, so the message has to name a2, the one that is missing.
    BindOrder({"a1", "a2"}, params);
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("a2"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace stockimport::db
