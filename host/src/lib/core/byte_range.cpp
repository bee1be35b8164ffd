/*
 * Turns a Range header value into the byte ranges to send, in two passes. The first reads the
 * comma-separated list, where one bad element refuses the whole header; the second walks the
 * accepted ranges in request order and cuts them to the response cap. The helpers trim blanks,
 * read numbers strictly and compare the unit name.
 */
#include "core/byte_range.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace quellin::core {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only: no sign, no spaces, no empty text; overflow is malformed.
std::optional<uint64_t> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Setting bit 0x20 turns an ASCII capital into its small letter, so "Bytes" equals "bytes".
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

RangeRequest unsatisfiable() { return RangeRequest{RangeRequest::Kind::Unsatisfiable, {}, false}; }

}  // namespace

RangeRequest parse_range_header(std::string_view value, uint64_t size) {
  value = trim(value);
  const size_t eq = value.find('=');
  if (eq == std::string_view::npos || !iequals(trim(value.substr(0, eq)), "bytes")) {
    return unsatisfiable();
  }

  std::vector<ByteRange> wanted;
  std::string_view list = value.substr(eq + 1);
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view spec = trim(list.substr(0, comma));
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return unsatisfiable();
    const std::string_view first_text = trim(spec.substr(0, dash));
    const std::string_view last_text = trim(spec.substr(dash + 1));

    if (first_text.empty()) {
      // "-N": the last N bytes. A zero-length suffix, or any suffix of an
      // empty file, selects nothing.
      auto n = parse_number(last_text);
      if (!n || *n == 0 || size == 0) return unsatisfiable();
      // Taking the smaller value keeps the subtraction from wrapping: "-500" on a 100-byte file
      // gives 0-99.
      wanted.push_back({size - std::min(*n, size), size - 1});
    } else {
      auto first = parse_number(first_text);
      if (!first) return unsatisfiable();
      uint64_t last = UINT64_MAX;
      if (!last_text.empty()) {
        auto parsed = parse_number(last_text);
        if (!parsed || *parsed < *first) return unsatisfiable();
        last = *parsed;
      }
      // This also refuses an empty file, so size - 1 below cannot wrap.
      if (*first >= size) return unsatisfiable();
      wanted.push_back({*first, std::min(last, size - 1)});
    }

    // Checking inside the loop ends a long list as soon as it passes the limit.
    if (wanted.size() > kMaxRanges) return unsatisfiable();
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }

  RangeRequest result{RangeRequest::Kind::Satisfiable, {}, wanted.size() > 1};
  // With "bytes=0-999999,2000000-2099999" on a 3000000-byte file, the first range leaves 24000
  // bytes of budget, so the second becomes 2000000-2023999.
  uint64_t budget = kMaxRangeResponseBytes;
  for (const auto& range : wanted) {
    if (budget == 0) break;
    const uint64_t length = std::min(range.length(), budget);
    result.ranges.push_back({range.first, range.first + length - 1});
    budget -= length;
  }
  return result;
}

}  // namespace quellin::core
