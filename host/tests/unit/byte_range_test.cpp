/*
 * Checks parse_range_header on tables of header text and file size, comparing the kind of answer,
 * the resulting byte ranges and the multipart flag. Valid ranges are clamped to the file and then
 * cut to a shared byte cap, while one bad range makes the whole header unsatisfiable. A second
 * test walks up to the limit on the number of ranges and one step past it.
 */
#include "core/byte_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellin::core {
namespace {

using Kind = RangeRequest::Kind;

// One header applied to a file of `size` bytes. Both ends of a range are inclusive, so {0, 99} is
// 100 bytes.
struct RangeCase {
  const char* header;
  uint64_t size;
  Kind kind;
  std::vector<ByteRange> ranges;
  bool multipart;
};

TEST(RangeHeader, ParsesClampsAndRefuses) {
  // In the case with three ranges, 0-1023989 takes 1,023,990 bytes of the cap. That leaves 10, so
  // the second range ends at 2000009 and the third is dropped.
  const RangeCase cases[] = {
      // One range.
      {"bytes=0-99", 1000, Kind::Satisfiable, {{0, 99}}, false},
      {"bytes=990-2000", 1000, Kind::Satisfiable, {{990, 999}}, false},  // end clamped to file
      {"bytes=999-999", 1000, Kind::Satisfiable, {{999, 999}}, false},
      {"bytes=500-", 1000, Kind::Satisfiable, {{500, 999}}, false},   // open-ended
      {"bytes=-200", 1000, Kind::Satisfiable, {{800, 999}}, false},   // suffix
      {"bytes=-5000", 1000, Kind::Satisfiable, {{0, 999}}, false},    // suffix longer than file
      {" Bytes = 1 - 2 ", 1000, Kind::Satisfiable, {{1, 2}}, false},  // spacing, unit case
      // The cap: at most 1,024,000 bytes per response.
      {"bytes=0-1999999", 3000000, Kind::Satisfiable, {{0, 1023999}}, false},
      {"bytes=100-", 3000000, Kind::Satisfiable, {{100, 1024099}}, false},
      {"bytes=-2000000", 3000000, Kind::Satisfiable, {{1000000, 2023999}}, false},
      // Several ranges: multipart, the cap counted over all of them in order.
      {"bytes=0-9,20-29", 1000, Kind::Satisfiable, {{0, 9}, {20, 29}}, true},
      {"bytes=0-0, -1", 1000, Kind::Satisfiable, {{0, 0}, {999, 999}}, true},
      {"bytes=0-1023989,2000000-2000099,0-5",
       3000000,
       Kind::Satisfiable,
       {{0, 1023989}, {2000000, 2000009}},
       true},
      // Unsatisfiable: past the end, reversed, empty file.
      {"bytes=1000-1000", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=1000-", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=5-4", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=0-9,5-4", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=0-9,2000-2009", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=0-0", 0, Kind::Unsatisfiable, {}, false},
      {"bytes=-1", 0, Kind::Unsatisfiable, {}, false},
      {"bytes=-0", 1000, Kind::Unsatisfiable, {}, false},
      // Malformed.
      {"", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=-", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=abc", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=1-x", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=+1-2", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=0-9,", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=1 2-3", 1000, Kind::Unsatisfiable, {}, false},
      {"items=0-9", 1000, Kind::Unsatisfiable, {}, false},
      {"bytes=99999999999999999999-", 1000, Kind::Unsatisfiable, {}, false},  // overflow
  };
  for (const auto& c : cases) {
    const RangeRequest r = parse_range_header(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header << " of " << c.size;
    EXPECT_EQ(r.ranges, c.ranges) << c.header << " of " << c.size;
    EXPECT_EQ(r.multipart, c.multipart) << c.header << " of " << c.size;
  }
}

TEST(RangeHeader, RefusesAnOverlongListOfRanges) {
  std::string header = "bytes=0-0";
  // The header already holds one range, so starting at 1 brings the total to exactly kMaxRanges.
  // One byte each keeps them far below the byte cap.
  for (size_t i = 1; i < kMaxRanges; ++i)
    header += "," + std::to_string(i) + "-" + std::to_string(i);
  EXPECT_EQ(parse_range_header(header, 1000).ranges.size(), kMaxRanges);
  // This range is valid by itself in a file of 1000 bytes, so the refusal comes from the count
  // alone.
  header += ",999-999";
  EXPECT_EQ(parse_range_header(header, 1000).kind, Kind::Unsatisfiable);
}

}  // namespace
}  // namespace quellin::core
