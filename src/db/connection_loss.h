#pragma once
// Which failures mean that a database could not be reached or the link to it broke, so that
// trying again later may succeed.

#include "platform/failure.h"

namespace db {

// True for SQLSTATE class 08 (08001 cannot connect, 08S01 link failure, ...), except a login
// the server refused: psqlODBC reports that as 08001 too, with the server's "FATAL:" text. Of
// those only a server starting up or shutting down ("the database system is ...") is passing.
// A refused login (28000), an unknown driver or DSN (IM002) and everything else are not.
bool IsConnectionLoss(const platform::Failure& failure);

}  // namespace db
