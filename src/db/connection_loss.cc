#include "db/connection_loss.h"

#include <algorithm>
#include <string_view>

namespace db {
namespace {

enum class Verdict { kNotListed, kLost, kUnknownHost, kRefused };

bool HoldsAny(const std::string& text, const std::vector<std::string_view>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return text.find(part) != std::string::npos; });
}

bool ListsWhole(const std::vector<std::string_view>& states, const std::string& sqlstate) {
  return !sqlstate.empty() && std::find(states.begin(), states.end(), sqlstate) != states.end();
}

bool ListsClass(const std::vector<std::string_view>& states, const std::string& sqlstate) {
  return std::any_of(states.begin(), states.end(),
                     [&](std::string_view state) { return state.size() == 2 && sqlstate.starts_with(state); });
}

bool ListsCode(const std::vector<std::int32_t>& codes, long native_error) {
  return native_error != 0 && std::find(codes.begin(), codes.end(), native_error) != codes.end();
}

Verdict Judge(const LinkLossRules& rules, const platform::FailureContext& failure) {
  if (HoldsAny(failure.cause, rules.unknown_host_texts) || ListsCode(rules.unknown_host_native_errors, failure.native_error)) {
    return Verdict::kUnknownHost;
  }
  if (HoldsAny(failure.cause, rules.texts) || ListsCode(rules.native_errors, failure.native_error) ||
      ListsWhole(rules.sqlstates, failure.sqlstate)) {
    return Verdict::kLost;
  }
  if (!ListsClass(rules.sqlstates, failure.sqlstate)) return Verdict::kNotListed;
  return HoldsAny(failure.cause, rules.refusal_texts) ? Verdict::kRefused : Verdict::kLost;
}

ConnectionLoss LossOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kLost: return ConnectionLoss::kLost;
    case Verdict::kUnknownHost: return ConnectionLoss::kUnknownHost;
    case Verdict::kNotListed:
    case Verdict::kRefused: break;
  }
  return ConnectionLoss::kNone;
}

}  // namespace

ConnectionLoss ConnectionLossOf(const platform::Failure& failure, const Product* product) {
  if (product != nullptr) return LossOf(Judge(product->link_loss, failure.context()));
  Verdict verdict = Verdict::kNotListed;
  for (const Product& each : KnownProducts()) {
    const Verdict its = Judge(each.link_loss, failure.context());
    if (its == Verdict::kRefused) return ConnectionLoss::kNone;
    verdict = std::max(verdict, its);
  }
  return LossOf(verdict);
}

}  // namespace db
