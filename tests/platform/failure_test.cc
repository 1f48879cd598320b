// How a failure's message is built from its context, and how scopes give their context to the
// failures raised inside them.

#include "platform/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Without a database, the file leads, as in "action file: cause". With a database, the database
// leads, followed by the statement name and the action. The file then moves behind the cause as ";
// file F". The statement text and the row come last. The sqlstate adds no text of its own; here it
// appears only because the cause carries it.
TEST(FailureMessageTest, EachPieceOfContextHasItsPlace) {
  const struct {
    const char* name;
    FailureContext context;
    const char* message;
  } cases[] = {
      {"cause alone", {.cause = "cannot read the system clock"}, "cannot read the system clock"},
      {"file", {.file = "/w/Flag.txt", .cause = "File not found"}, "/w/Flag.txt: File not found"},
      {"file and action",
       {.file = "/w/Flag.txt", .action = "cannot write", .cause = "No space left on device"},
       "cannot write /w/Flag.txt: No space left on device"},
      {"database",
       {.database = "campaign database (sqlite:c.db)", .action = "cannot connect", .cause = "no file"},
       "campaign database (sqlite:c.db): cannot connect: no file"},
      {"statement without its text (the connection opens before it is sent)",
       {.database = "campaign database (sqlite:c.db)", .statement = "SQLQuery1", .action = "cannot connect",
        .cause = "no file"},
       "campaign database (sqlite:c.db): SQLQuery1 cannot connect: no file"},
      {"statement and text",
       {.database = "campaign database (odbc:DSN=c;PWD=***)", .statement = "SQLQuery4",
        .statement_text = "select 1 from t", .action = "query failed", .cause = "42S02: no table t",
        .sqlstate = "42S02"},
       "campaign database (odbc:DSN=c;PWD=***): SQLQuery4 query failed: 42S02: no table t; statement: select 1 from t"},
      {"statement without action",
       {.database = "d", .statement = "SQLQuery2", .statement_text = "select 1", .cause = "no column cnt"},
       "d: SQLQuery2: no column cnt; statement: select 1"},
      {"database with the file and row of an export",
       {.file = "/w/station/1.txt", .database = "station database (sqlite:s.db)", .row = "user_id 7",
        .action = "cannot store a record in Inf", .cause = "constraint failed"},
       "station database (sqlite:s.db): cannot store a record in Inf: constraint failed; file /w/station/1.txt; "
       "row user_id 7"},
      {"file and row", {.file = "/w/station/1.txt", .row = "user_id 7", .cause = "not in Windows-1251"},
       "/w/station/1.txt: not in Windows-1251; row user_id 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureMessage(c.context), c.message) << c.name;
}

// A Failure fills its empty fields from the open scopes, innermost first. The scopes are read when
// the failure is made, so the row set on the outer scope after it opened still shows up.
TEST(FailureScopeTest, OpenScopesGiveTheirContextInnerOnesWinning) {
  FailureScope outer({.file = "/w/station/1.txt", .action = "exporting"});
  outer.context.row = "user_id 7";  // changed as the work goes on
  {
    // The inner action replaces the outer "exporting". The file and the row still come from the
    // outer scope, because the inner scope leaves them empty.
    const FailureScope inner({.database = "station database", .action = "cannot store a record in Inf"});
    const Failure failure(FailureContext{.cause = "refused", .sqlstate = "23000"});
    EXPECT_EQ(failure.context().file, "/w/station/1.txt");
    EXPECT_EQ(failure.context().row, "user_id 7");
    EXPECT_EQ(failure.context().action, "cannot store a record in Inf");
    // A field the failure sets itself is kept, whatever the scopes hold.
    EXPECT_EQ(failure.context().sqlstate, "23000");
    // what() is the message built from the merged context, so the file and row move behind the
    // cause once a database is named.
    EXPECT_STREQ(failure.what(),
                 "station database: cannot store a record in Inf: refused; file /w/station/1.txt; row user_id 7");
  }
  // A closed scope adds nothing; the failure's own fields win over every scope.
  const Failure failure(FailureContext{.file = "/w/When.txt", .cause = "File not found"});
  // With the inner scope closed, the action falls back to the outer scope and the database is
  // empty again.
  EXPECT_EQ(failure.context().action, "exporting");
  EXPECT_EQ(failure.context().database, "");
  // The failure's own file wins over the outer scope's file.
  EXPECT_EQ(failure.context().file, "/w/When.txt");
}

}  // namespace
}  // namespace platform
