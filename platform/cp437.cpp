#include "platform/cp437.h"

namespace kk {

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string utf8;
  for (const char ch : cp437) {
    char bytes[4];
    utf8.append(bytes, EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(ch)), bytes));
  }
  return utf8;
}

}  // namespace kk
