// The declared width and type of a result's columns, as each database describes a table it was not
// asked to read a row of.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace db {
namespace {

using test_support::Backend;

struct Column {
  std::string declaration;
  std::optional<std::size_t> width;
};

// The widths a query over a table of `columns` reports, in their order.
std::vector<std::optional<std::size_t>> WidthsOf(test_support::TestDatabase& database,
                                                 const std::vector<Column>& columns) {
  std::string definition;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    definition += (i == 0 ? "c" : ", c") + std::to_string(i) + " " + columns[i].declaration;
  }
  database.Execute("create table widths (" + definition + ")");
  const auto cursor = database.connection().Query("select * from widths where 1=0", 1);
  std::vector<std::optional<std::size_t>> widths;
  for (std::size_t i = 0; i < columns.size(); ++i) widths.push_back(cursor->DeclaredWidth(i));
  EXPECT_FALSE(cursor->Next());
  return widths;
}

std::vector<std::optional<std::size_t>> Expected(const std::vector<Column>& columns) {
  std::vector<std::optional<std::size_t>> widths;
  for (const Column& column : columns) widths.push_back(column.width);
  return widths;
}

class DeclaredWidthTest : public testing::TestWithParam<Backend> {
 protected:
  test_support::TempFolder folder_;
  test_support::TestDatabase database_{GetParam(), folder_.path(), "station"};
};

TEST_P(DeclaredWidthTest, TextColumnsHaveTheirWidthAndOthersNone) {
  const std::vector<Column> columns = {
      {"varchar(20)", 20}, {"char(3)", 3}, {"integer", std::nullopt}, {"numeric(10,2)", std::nullopt}};
  EXPECT_EQ(WidthsOf(database_, columns), Expected(columns));
}

INSTANTIATE_TEST_SUITE_P(Backends, DeclaredWidthTest, testing::ValuesIn(test_support::AllBackends()),
                         test_support::BackendTestName);

// Whether a column holds characters: the station's phone field must, or its store may make
// another number of a phone put in.
class DeclaredTypeTest : public DeclaredWidthTest {};

TEST_P(DeclaredTypeTest, TextTypesHoldCharactersAndNumbersDoNot) {
  const struct {
    const char* declaration;
    bool characters;
  } columns[] = {{"varchar(20)", true}, {"char(3)", true},   {"text", true},
                 {"integer", false},    {"bigint", false},   {"decimal(10,0)", false}};
  std::string definition;
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    definition += (i == 0 ? "c" : ", c") + std::to_string(i) + " " + columns[i].declaration;
  }
  database_.Execute("create table types (" + definition + ")");
  const auto cursor = database_.connection().Query("select * from types where 1=0", 1);
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    const ColumnType type = cursor->DeclaredType(i);
    // The SQLite ODBC driver describes a type it does not know (decimal) as text: what it says goes.
    const bool described_as_text = GetParam() == Backend::kSqliteOdbc && type.name == "decimal";
    EXPECT_EQ(type.characters, columns[i].characters || described_as_text)
        << columns[i].declaration << " as " << type.name;
    EXPECT_FALSE(type.name.empty()) << columns[i].declaration;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DeclaredTypeTest, testing::ValuesIn(test_support::StationBackends()),
                         test_support::BackendTestName);

// SQLite keeps a column's declaration as written, whatever it says.
TEST(SqliteDeclaredWidthTest, ReadsTheWidthFromTheDeclaration) {
  test_support::TempFolder folder;
  test_support::TestDatabase database(Backend::kSqlite, folder.path(), "station");
  const std::vector<Column> columns = {
      {"NVARCHAR ( 7 )", 7},       {"character varying(12)", 12}, {"varchar", std::nullopt},
      {"text", std::nullopt},      {"blob(5)", std::nullopt},     {"varchar(0)", std::nullopt},
      {"varchar(2, 1)", std::nullopt}, {"", std::nullopt}};
  EXPECT_EQ(WidthsOf(database, columns), Expected(columns));
  // An expression has no declaration.
  EXPECT_EQ(database.connection().Query("select 'a' as text", 1)->DeclaredWidth(0), std::nullopt);
  EXPECT_FALSE(database.connection().Query("select 'a' as text", 1)->DeclaredType(0).characters);
}

}  // namespace
}  // namespace db
