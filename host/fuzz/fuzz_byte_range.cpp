// The Range header parser of the file scheme.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/byte_range.h"
#include "fuzz_check.h"

using namespace quellin;
using core::RangeRequest;

namespace {

uint64_t read_u64(const unsigned char* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The input's first byte picks how large the file is: small sizes, sizes
// around the response cap, or any 64-bit size.
uint64_t file_size(unsigned char selector, uint64_t raw) {
  switch (selector % 4) {
    case 0:
      return raw % 64;
    case 1:
      return raw % 4096;
    case 2:
      return core::kMaxRangeResponseBytes - 8 + raw % 4'000'000;
    default:
      return raw;
  }
}

void check_properties(const RangeRequest& r, std::string_view header, uint64_t size) {
  // A header is never mistaken for its absence.
  FUZZ_CHECK(r.kind != RangeRequest::Kind::Whole);
  if (r.kind == RangeRequest::Kind::Unsatisfiable) {
    FUZZ_CHECK(r.ranges.empty());
    return;
  }
  // A satisfiable answer serves at least one byte, never beyond the file,
  // never more than the cap in all, and never more ranges than allowed.
  FUZZ_CHECK(size > 0);
  FUZZ_CHECK(!r.ranges.empty());
  FUZZ_CHECK(r.ranges.size() <= core::kMaxRanges);
  uint64_t total = 0;
  for (const auto& range : r.ranges) {
    FUZZ_CHECK(range.first <= range.last);
    FUZZ_CHECK(range.last < size);
    total += range.length();
  }
  FUZZ_CHECK(total <= core::kMaxRangeResponseBytes);
  // Several ranges asked for means a multipart answer; one range never does.
  const bool several = header.find(',') != std::string_view::npos;
  FUZZ_CHECK(r.multipart == several);
  if (!r.multipart) FUZZ_CHECK(r.ranges.size() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 17) return 0;
  const uint64_t file = file_size(data[0], read_u64(data + 1));

  // A well-formed single range "bytes=A-B" has one exact answer.
  const uint64_t raw_a = read_u64(data + 9);
  const uint64_t a = file >= UINT64_MAX - 1 ? raw_a : raw_a % (file + 2);
  if (data[0] & 0x80) {
    const uint64_t span = data[16] * (size > 17 ? data[17] * 65537ull : 1);
    const uint64_t b = a > UINT64_MAX - span ? UINT64_MAX : a + span;
    const std::string header = "bytes=" + std::to_string(a) + "-" + std::to_string(b);
    const RangeRequest r = core::parse_range_header(header, file);
    check_properties(r, header, file);
    if (a >= file) {
      FUZZ_CHECK(r.kind == RangeRequest::Kind::Unsatisfiable);
    } else {
      FUZZ_CHECK(r.kind == RangeRequest::Kind::Satisfiable);
      const uint64_t cap_end = a > UINT64_MAX - core::kMaxRangeResponseBytes
                                   ? UINT64_MAX
                                   : a + core::kMaxRangeResponseBytes - 1;
      const uint64_t last = std::min({b, file - 1, cap_end});
      FUZZ_CHECK(r.ranges.size() == 1 && r.ranges[0].first == a && r.ranges[0].last == last);
    }
  }

  // Any text at all as the header value.
  const std::string_view header = fuzz::as_text(data + 17, size - 17);
  check_properties(core::parse_range_header(header, file), header, file);
  return 0;
}
