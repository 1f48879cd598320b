#include "platform/time_settings.h"

#include <langinfo.h>

#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A strftime format split into literal text and conversions (conversion == '\0' for text).
struct Piece {
  char conversion = '\0';
  bool padded = false;  // zero-padded to two digits
  std::string text;
};

bool IsFlag(char c) { return c == '-' || c == '_' || c == '0' || c == '^' || c == '#'; }

void AddText(std::vector<Piece>& pieces, std::string_view text) {
  if (!pieces.empty() && pieces.back().conversion == '\0') {
    pieces.back().text += text;
  } else {
    pieces.push_back(Piece{'\0', false, std::string(text)});
  }
}

void AddConversion(std::vector<Piece>& pieces, char conversion, bool padded) {
  pieces.push_back(Piece{conversion, padded, {}});
}

// Splits `format`, expanding the composite time conversions into their parts.
std::optional<std::vector<Piece>> Split(std::string_view format) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      AddText(pieces, format.substr(i, 1));
      ++i;
      continue;
    }
    ++i;
    char flag = '\0';
    while (i < format.size() && IsFlag(format[i])) flag = format[i++];
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;  // field width
    if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;  // alternative forms
    if (i >= format.size()) return std::nullopt;
    const char conversion = format[i++];
    switch (conversion) {
      case 'T':
      case 'X':
        AddConversion(pieces, 'H', true);
        AddText(pieces, ":");
        AddConversion(pieces, 'M', true);
        AddText(pieces, ":");
        AddConversion(pieces, 'S', true);
        break;
      case 'R':
        AddConversion(pieces, 'H', true);
        AddText(pieces, ":");
        AddConversion(pieces, 'M', true);
        break;
      case 'r':
        AddConversion(pieces, 'I', true);
        AddText(pieces, ":");
        AddConversion(pieces, 'M', true);
        AddText(pieces, ":");
        AddConversion(pieces, 'S', true);
        AddText(pieces, " ");
        AddConversion(pieces, 'p', false);
        break;
      case '%':
        AddText(pieces, "%");
        break;
      case 'n':
        AddText(pieces, "\n");
        break;
      case 't':
        AddText(pieces, "\t");
        break;
      default: {
        // %H and %I pad with zeros, %k and %l do not; the flags override either way.
        bool padded = conversion == 'H' || conversion == 'I';
        if (flag == '-' || flag == '_') padded = false;
        if (flag == '0') padded = true;
        AddConversion(pieces, conversion, padded);
      }
    }
  }
  return pieces;
}

}  // namespace

TimeSettings TimeSettingsFromFormat(std::string_view format, std::string am, std::string pm) {
  const auto pieces = Split(format);
  if (!pieces) return TimeSettings{};

  std::optional<std::size_t> hour;
  std::optional<std::size_t> designator;
  for (std::size_t i = 0; i < pieces->size(); ++i) {
    const char c = (*pieces)[i].conversion;
    if (!hour && (c == 'H' || c == 'k' || c == 'I' || c == 'l')) hour = i;
    if (!designator && (c == 'p' || c == 'P')) designator = i;
  }
  if (!hour) return TimeSettings{};

  // The separator is the plain text between the hour and the minute that follows it.
  std::string separator;
  std::size_t i = *hour + 1;
  for (; i < pieces->size() && (*pieces)[i].conversion == '\0'; ++i) separator += (*pieces)[i].text;
  if (i >= pieces->size() || (*pieces)[i].conversion != 'M') return TimeSettings{};

  const Piece& hour_piece = (*pieces)[*hour];
  TimeSettings settings;
  settings.separator = std::move(separator);
  settings.leading_zero_in_hours = hour_piece.padded;
  settings.twelve_hour_clock = hour_piece.conversion == 'I' || hour_piece.conversion == 'l';
  settings.am_designator = std::move(am);
  settings.pm_designator = std::move(pm);
  settings.designator_first = designator && *designator < *hour;
  return settings;
}

TimeSettings HostTimeSettings() {
  // Copied at once: POSIX lets each nl_langinfo call overwrite the previous answer.
  const std::string host_format = nl_langinfo(T_FMT);
  // A locale whose time format is "%r" spells out its twelve-hour form in T_FMT_AMPM.
  const std::string twelve_hour = nl_langinfo(T_FMT_AMPM);
  std::string format;
  for (std::size_t i = 0; i < host_format.size(); ++i) {
    if (host_format[i] == '%' && i + 1 < host_format.size()) {
      if (host_format[i + 1] == 'r' && !twelve_hour.empty()) {
        format += twelve_hour;
      } else {
        format += host_format.substr(i, 2);
      }
      ++i;
    } else {
      format += host_format[i];
    }
  }
  std::string am = nl_langinfo(AM_STR);
  std::string pm = nl_langinfo(PM_STR);
  return TimeSettingsFromFormat(format, std::move(am), std::move(pm));
}

}  // namespace platform
