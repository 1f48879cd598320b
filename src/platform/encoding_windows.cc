#include "platform/encoding.h"

#include <windows.h>


namespace platform {
namespace {

constexpr UINT kWindows1251 = 1251;

}  // namespace

std::optional<std::string> ConvertToWindows1251(std::string_view utf8) {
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
