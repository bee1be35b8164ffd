#pragma once

#include <string>
#include <string_view>

namespace quellin::core {

// Lenient percent-decoding: "%" followed by two hex digits becomes that byte;
// everything else, including a lone "%" and "+", is kept as it is.
std::string percent_decode(std::string_view text);

// encodeURIComponent: every byte outside A-Z a-z 0-9 - _ . ! ~ * ' ( ) is
// written as %XX (upper-case hex).
std::string percent_encode_component(std::string_view bytes);

}  // namespace quellin::core
