#pragma once
// Text as the ODBC wide API exchanges it: UTF-16 in SQLWCHAR units, converted from and to the
// program's UTF-8.

#include "db/odbc_api.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace db::odbc {

using WideText = std::vector<SQLWCHAR>;

// Appends `utf8` as UTF-16 to `out`. Fails on bytes that are not UTF-8.
void AppendWide(std::string_view utf8, WideText& out);

// `utf8` as UTF-16 with a terminating zero, ready to pass with SQL_NTS.
WideText ToWide(std::string_view utf8);

// `length` units of UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string FromWide(const SQLWCHAR* text, std::size_t length);

// The units before the first zero among the first `capacity`: drivers behind a converting driver
// manager report lengths of names and messages in bytes of their own encoding, not in units.
std::size_t WideLength(const SQLWCHAR* text, std::size_t capacity);

// `name` between two `quote`s (the driver's SQL_IDENTIFIER_QUOTE_CHAR), a quote inside doubled;
// unchanged when the driver quotes nothing (`quote` empty).
std::string QuotedName(const std::string& name, const std::string& quote);

}  // namespace db::odbc
