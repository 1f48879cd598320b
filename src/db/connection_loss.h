#pragma once
// Which failures mean that a database could not be reached or the link to it broke, so that
// trying again later may succeed. The failures of each product are listed with its description
// (db/product.h).

#include "db/product.h"
#include "platform/failure.h"

namespace db {

enum class ConnectionLoss {
  kNone,         // not a lost link (a refused login, an unknown driver or DSN, a failed statement): fail now
  kLost,         // the server could not be reached, is starting or stopping, or broke the link
  kUnknownHost,  // the server's host name does not resolve: lost too, and told apart
};

// What `failure` says of the link to a database of `product`. With no product (the failure came
// before any login to the database succeeded) every product's rules are asked, and a failure
// that one of them calls a refused login is not a loss.
ConnectionLoss ConnectionLossOf(const platform::Failure& failure, const Product* product);

}  // namespace db
