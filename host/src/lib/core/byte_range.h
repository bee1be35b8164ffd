#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quellin::core {

// The most bytes one file-scheme response carries, summed over all ranges.
inline constexpr uint64_t kMaxRangeResponseBytes = 1'024'000;

// The most ranges one request may ask for. A longer list is refused rather than
// answered with a flood of tiny multipart sections.
inline constexpr size_t kMaxRanges = 64;

// An inclusive byte range within a file, already clamped to the file and to
// the response cap.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

struct RangeRequest {
  enum class Kind {
    // The request carries no Range header: serve the whole file.
    Whole,
    // Every listed range fits the file; `ranges` holds them, clamped.
    Satisfiable,
    // A range starts at or after the end, ends before its start, or the
    // header is malformed: answer 416 with "bytes */SIZE".
    Unsatisfiable,
  };
  Kind kind = Kind::Whole;
  std::vector<ByteRange> ranges;
  // The client asked for several ranges, so the answer is multipart even if
  // the cap left only one of them.
  bool multipart = false;
};

// Interprets a Range header value ("bytes=0-99", "bytes=500-", "bytes=-200",
// "bytes=0-9,20-29") for a file of `size` bytes. Each range ends at the
// smallest of its requested end, the file's last byte and the response cap; a
// suffix range "-N" names the last N bytes. Ranges beyond the cap, summed in
// request order, are shortened or dropped.
RangeRequest parse_range_header(std::string_view value, uint64_t size);

}  // namespace quellin::core
