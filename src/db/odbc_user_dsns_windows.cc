#include "db/odbc_user_dsns.h"

namespace db::odbc {

void KeepUserDsnFileUnmade() {}

}  // namespace db::odbc
