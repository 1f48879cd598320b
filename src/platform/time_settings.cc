/*
 * Reduces a host time format, in strftime style or Windows picture style, to TimeSettings. Both
 * parsers first turn the format into a list of Piece values, one per time part, with adjacent
 * literal text merged. The first hour piece is then located, and the plain text after it, up to a
 * minute piece, becomes the separator. The hour's padding and letter give the leading zero and the
 * clock, and a designator piece before the hour puts the designator first. A format the scan
 * cannot follow yields default TimeSettings.
 */
#include "platform/time_settings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A strftime format split into literal text and conversions (conversion == '\0' for text).
struct Piece {
  // '\0' marks literal text; otherwise the strftime letter or the repeated Windows letter.
  char conversion = '\0';
  bool padded = false;  // zero-padded to two digits
  std::string text;
};

bool IsFlag(char c) { return c == '-' || c == '_' || c == '0' || c == '^' || c == '#'; }

void AddText(std::vector<Piece>& pieces, std::string_view text) {
  // Text joins the last piece when that is text, so two text pieces never sit side by side.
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
    // Only the last flag counts: "%_0H" keeps '0' and pads.
    char flag = '\0';
    while (i < format.size() && IsFlag(format[i])) flag = format[i++];
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;  // field width
    if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;  // alternative forms
    // A '%' followed by nothing, or only by flags, width or E/O, makes the whole format unusable.
    if (i >= format.size()) return std::nullopt;
    const char conversion = format[i++];
    switch (conversion) {
      // %T and %X both become %H:%M:%S here, and %r becomes %I:%M:%S %p, so "%r" gives a padded
      // twelve-hour clock.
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
        // "%-I" ends up unpadded and "%0k" padded.
        if (flag == '-' || flag == '_') padded = false;
        if (flag == '0') padded = true;
        AddConversion(pieces, conversion, padded);
      }
    }
  }
  return pieces;
}

// The first UTF-8 character of `text`.
std::string FirstCharacter(const std::string& text) {
  // Starts past the lead byte and skips continuation bytes (10xxxxxx), so a multi-byte character
  // is kept whole; empty text gives "".
  std::size_t end = text.empty() ? 0 : 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return text.substr(0, end);
}

}  // namespace

TimeSettings TimeSettingsFromFormat(std::string_view format, std::string am, std::string pm) {
  const auto pieces = Split(format);
  if (!pieces) return TimeSettings{};

  std::optional<std::size_t> hour;
  std::optional<std::size_t> designator;
  for (std::size_t i = 0; i < pieces->size(); ++i) {
    const char c = (*pieces)[i].conversion;
    // Only the first hour and the first designator count; %k and %l are hours too.
    if (!hour && (c == 'H' || c == 'k' || c == 'I' || c == 'l')) hour = i;
    if (!designator && (c == 'p' || c == 'P')) designator = i;
  }
  if (!hour) return TimeSettings{};

  // The separator is the plain text between the hour and the minute that follows it.
  std::string separator;
  std::size_t i = *hour + 1;
  // For "%p %I.%M.%S" the pieces are p, " ", I, ".", M, ...; the hour is at 2, the separator is
  // ".", and the designator at 0 comes first.
  for (; i < pieces->size() && (*pieces)[i].conversion == '\0'; ++i) separator += (*pieces)[i].text;
  // Another conversion right after the separator, as in "%H %p", gives up here.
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

TimeSettings TimeSettingsFromWindowsFormat(std::string_view picture, std::string am, std::string pm) {
  // Runs of h, H, m, s and t stand for parts of the time ("HH", "h", "tt"); anything else, and
  // text in single quotes ("''" for a quote), is plain text.
  std::vector<Piece> pieces;
  // Parallel to pieces, so a designator's run length is found by piece index; the resize adds a 0
  // only when AddText made a new piece.
  std::vector<std::size_t> run_lengths;  // of each piece; 0 for text
  auto add_text = [&](std::string_view text) {
    AddText(pieces, text);
    run_lengths.resize(pieces.size(), 0);
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '\'') {
      std::size_t end = i + 1;
      // Two quotes outside quoted text give one literal quote.
      if (end < picture.size() && picture[end] == '\'') {  // '' outside quotes
        add_text("'");
        i = end + 1;
        continue;
      }
      std::string quoted;
      // Inside quotes "''" is a literal quote; an unclosed quote runs to the end, and min keeps i
      // within the picture.
      for (; end < picture.size(); ++end) {
        if (picture[end] != '\'') {
          quoted += picture[end];
        } else if (end + 1 < picture.size() && picture[end + 1] == '\'') {
          quoted += '\'';
          ++end;
        } else {
          break;
        }
      }
      add_text(quoted);
      i = std::min(end + 1, picture.size());
    } else if (c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't') {
      std::size_t end = i;
      while (end < picture.size() && picture[end] == c) ++end;
      // A run of two or more is padded: "HH" pads, "h" does not.
      AddConversion(pieces, c, end - i >= 2);
      run_lengths.push_back(end - i);
      i = end;
    } else {
      add_text(picture.substr(i, 1));
      ++i;
    }
  }

  std::optional<std::size_t> hour;
  std::optional<std::size_t> designator;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const char c = pieces[i].conversion;
    // "h" is the twelve-hour clock and "H" the 24-hour one; in "tt h:mm:ss" the designator sits at
    // 0 and the hour at 2.
    if (!hour && (c == 'h' || c == 'H')) hour = i;
    if (!designator && c == 't') designator = i;
  }
  if (!hour) return TimeSettings{};
  std::string separator;
  std::size_t i = *hour + 1;
  for (; i < pieces.size() && pieces[i].conversion == '\0'; ++i) separator += pieces[i].text;
  // The minute here is the Windows letter 'm', not strftime's 'M'.
  if (i >= pieces.size() || pieces[i].conversion != 'm') return TimeSettings{};

  TimeSettings settings;
  settings.separator = std::move(separator);
  settings.leading_zero_in_hours = pieces[*hour].padded;
  settings.twelve_hour_clock = pieces[*hour].conversion == 'h';
  // A single "t" shows the first character of the designator.
  if (designator && run_lengths[*designator] == 1) {
    am = FirstCharacter(am);
    pm = FirstCharacter(pm);
  }
  settings.am_designator = std::move(am);
  settings.pm_designator = std::move(pm);
  settings.designator_first = designator && *designator < *hour;
  return settings;
}

}  // namespace platform
