#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellin::core {

// nullopt when `bytes` is valid UTF-8; otherwise the decoder's message:
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);

// Valid UTF-8 with each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quellin::core
