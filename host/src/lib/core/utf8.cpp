#include "core/utf8.h"

#include <cstdint>

namespace quellin::core {

namespace {

// Where the first ill-formed sequence starts and how long its maximal invalid
// subpart is; length 0 means the bytes end inside an otherwise valid sequence.
struct Utf8Fault {
  size_t index;
  size_t length;
};

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Scans from `start`; returns nullopt when the rest is well-formed. The ranges
// for the second byte follow the Unicode table of well-formed sequences, which
// rules out overlong forms, surrogates and code points above U+10FFFF.
std::optional<Utf8Fault> find_fault(std::string_view text, size_t start) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = start;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t width = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return Utf8Fault{i, 1};
    }
    // The second byte has the lead-specific range; later ones are plain
    // continuation bytes. The invalid subpart ends before the first byte
    // that does not fit.
    for (size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Utf8Fault{i, 0};
      const uint8_t c = s[i + k];
      const bool fits = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
      if (!fits) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  auto fault = find_fault(bytes, 0);
  if (!fault) return std::nullopt;
  if (fault->length == 0) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault->index);
  }
  return "invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
         std::to_string(fault->index);
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    auto fault = find_fault(bytes, pos);
    if (!fault) {
      out.append(bytes.substr(pos));
      break;
    }
    out.append(bytes.substr(pos, fault->index - pos));
    out.append(kReplacement);
    // An incomplete sequence can only sit at the very end of the input.
    pos = fault->length == 0 ? bytes.size() : fault->index + fault->length;
  }
  return out;
}

}  // namespace quellin::core
