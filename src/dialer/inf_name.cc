/*
 * Finds Inf's stored name by scanning the store's table list for names equal to Inf in any letter
 * case, then gives the form the statements use: the connection's quoted form of the stored name,
 * or Inf as written where the product has no catalog query. StoredInfName fails unless exactly one
 * table matches, and InfNameAsSent passes that failure on.
 */
#include "dialer/inf_name.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/visible_text.h"

namespace dialer {
namespace {

constexpr std::string_view kInfName = "Inf";

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Only ASCII A to Z are folded; other bytes must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The four-iterator form also compares lengths, so "Info" or "In" never match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<std::string> StoredInfName(db::Connection& connection) {
  const std::string_view query = connection.product().current_tables_query;
  if (query.empty()) return std::nullopt;
  std::vector<std::string> matches;
  const auto tables = connection.Query(std::string(query), 100);
  while (tables->Next()) {
    std::string name = tables->Get(0).AsText();
    if (EqualIgnoringCase(name, kInfName)) matches.push_back(std::move(name));
  }
  // Exactly one match is the only success; zero and several both throw.
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    throw platform::Failure(fmt::format("no table {} (in any letter case) in the current database or schema",
                                        kInfName));
  }
  std::string names;
  for (const auto& name : matches) names += (names.empty() ? "" : ", ") + platform::VisibleText(name);
  throw platform::Failure(fmt::format("{} tables named {} without regard to case in the current database or schema: "
                                      "{}; keep only the one the station reads",
                                      matches.size(), kInfName, names));
}

std::string InfNameAsSent(db::Connection& connection) {
  const std::optional<std::string> stored = StoredInfName(connection);
  return stored ? connection.QuotedName(*stored) : std::string(kInfName);
}

}  // namespace dialer
