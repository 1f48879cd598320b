#include "platform/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/visible_text.h"

namespace platform {
namespace {

// One converter per thread: iconv descriptors keep state and are not shared safely.
class Converter {
 public:
  Converter() {
    descriptor_ = iconv_open("WINDOWS-1251", "UTF-8");
    if (descriptor_ == kInvalid) open_error_ = errno;
  }
  ~Converter() {
    if (descriptor_ != kInvalid) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::optional<std::string> Convert(std::string_view utf8) {
    if (descriptor_ == kInvalid) {
      throw Failure(fmt::format("cannot convert to Windows-1251: {}", std::strerror(open_error_)));
    }
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);  // start from the initial state

    // Windows-1251 never needs more bytes than UTF-8 for the same text.
    std::string result(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* out = result.data();
    std::size_t out_left = result.size();
    if (iconv(descriptor_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
      const int error = errno;
      // A byte sequence that is not UTF-8, cut short, or a character the code page lacks.
      if (error == EILSEQ || error == EINVAL) return std::nullopt;
      throw Failure(fmt::format("cannot write {} in Windows-1251: {}", VisibleText(utf8), std::strerror(error)));
    }
    result.resize(result.size() - out_left);
    return result;
  }

 private:
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
  iconv_t descriptor_;
  int open_error_ = 0;
};

}  // namespace

std::optional<std::string> ConvertToWindows1251(std::string_view utf8) {
  thread_local Converter converter;
  return converter.Convert(utf8);
}

}  // namespace platform
