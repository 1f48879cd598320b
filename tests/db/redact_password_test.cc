#include <gtest/gtest.h>

#include "db/connection.h"

namespace db {
namespace {

TEST(RedactPassword, HidesEveryPasswordAndWhateverMayBeItsTail) {
  const struct {
    const char* connection_string;
    const char* shown;
  } cases[] = {
      {"DSN=Virura_n", "DSN=Virura_n"},
      {"DSN=x;Uid=u;Pwd=secret", "DSN=x;Uid=u;Pwd=***"},
      {"Uid=u;PASSWORD = secret", "Uid=u;PASSWORD =***"},
      {"Uid=u;Pwd=", "Uid=u;Pwd=***"},
      // In braces a password ends where they close, so what follows is shown.
      {"Pwd={se;cret};Server=h;Port=1", "Pwd=***;Server=h;Port=1"},
      {"Pwd={se}}cr;et};Server=h", "Pwd=***;Server=h"},
      {"Pwd={sec}ret;Server=h", "Pwd=***;Server=h"},
      {"Pwd={se;cret", "Pwd=***"},
      {"Uid=u;Pwd={a};Server=h;Password={b};Port=1", "Uid=u;Pwd=***;Server=h;Password=***;Port=1"},
      // Without braces a ';' may be part of the password meant: nothing after it is shown.
      {"Uid=u;Pwd=pa;ss}w{rd", "Uid=u;Pwd=***"},
      {"Uid=u;Pwd=pa;ss=wo;rd", "Uid=u;Pwd=***"},
      {"Pwd=secret;Server=h", "Pwd=***"},
      {"odbc Driver={x};Uid=u;Pwd=se:cret", "odbc Driver={x};Uid=u;Pwd=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactPassword(c.connection_string), c.shown) << c.connection_string;
}

}  // namespace
}  // namespace db
