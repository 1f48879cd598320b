#include "platform/encoding.h"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace {

constexpr UINT kWindows1251 = 1251;

}  // namespace

std::optional<std::string> Utf8ToWindows1251(std::string_view utf8) {
  // Phone numbers and most names are ASCII, which both encodings spell alike.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(utf8);
  }
  const int input_size = static_cast<int>(utf8.size());
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), input_size, nullptr, 0);
  if (wide_size == 0) return std::nullopt;  // not UTF-8
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), input_size, wide.data(), wide_size);

  // Without best fit, a character the code page lacks becomes the default character and is
  // reported, rather than turning silently into a look-alike ("ä" into "a").
  BOOL lacking = FALSE;
  const int size = WideCharToMultiByte(kWindows1251, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, nullptr, 0,
                                       nullptr, &lacking);
  if (size == 0 || lacking) return std::nullopt;
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(kWindows1251, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, result.data(), size, nullptr,
                      &lacking);
  if (lacking) return std::nullopt;
  return result;
}

}  // namespace platform
