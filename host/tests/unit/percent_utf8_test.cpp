#include <gtest/gtest.h>

#include <string>

#include "core/percent.h"
#include "core/utf8.h"

namespace quellin::core {
namespace {

struct DecodeCase {
  std::string encoded;
  std::string decoded;
};

TEST(PercentDecode, DecodesHexPairsAndKeepsEverythingElse) {
  const DecodeCase cases[] = {
      {"%2FUsers%2Fann%2FMy%20File.pdf", "/Users/ann/My File.pdf"},
      {"%2fa%2Fb", "/a/b"},             // either hex case
      {"a+b", "a+b"},                   // "+" is not a space
      {"100%", "100%"},                 // lone "%" at the end
      {"%4", "%4"},                     // one digit only
      {"%zz%41", "%zzA"},               // not hex, then a valid pair
      {"%%41", "%A"},                   // "%" followed by a valid pair
      {"%C3%BC", "\xC3\xBC"},           // bytes, not characters
      {"%FF", "\xFF"},                  // decoding does not validate
      {"%00x", std::string("\0x", 2)},  // NUL comes through as a byte
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.encoded), c.decoded) << c.encoded;
  }
}

TEST(PercentEncode, MatchesEncodeUriComponentAndRoundTrips) {
  EXPECT_EQ(percent_encode_component("/Users/ann/My File #1 (100%).pdf"),
            "%2FUsers%2Fann%2FMy%20File%20%231%20(100%25).pdf");
  EXPECT_EQ(percent_encode_component("A-z_0.9!~*'()"), "A-z_0.9!~*'()");
  EXPECT_EQ(percent_encode_component("Grüße+&?"), "Gr%C3%BC%C3%9Fe%2B%26%3F");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(percent_decode(percent_encode_component(all)), all);
}

struct Utf8Case {
  std::string bytes;
  std::string error;  // empty when valid
  std::string lossy;
};

TEST(Utf8, ReportsFirstFaultLikeTheStandardDecoder) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const Utf8Case cases[] = {
      {"plain /a b.pdf", "", "plain /a b.pdf"},
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xFF/a", "invalid utf-8 sequence of 1 bytes from index 0", r + "/a"},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2", "ab" + r},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0", r + r},  // overlong lead
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", r + r + r},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0", r + r + r},  // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", r + r + r + r},
      {"x\xE2\x82y", "invalid utf-8 sequence of 2 bytes from index 1", "x" + r + "y"},
      {"\xF0\x9F\x98z", "invalid utf-8 sequence of 3 bytes from index 0", r + "z"},
      {"\xC3(", "invalid utf-8 sequence of 1 bytes from index 0", r + "("},
      {"abc\xC3", "incomplete utf-8 byte sequence from index 3", "abc" + r},
      {"\xE2\x82", "incomplete utf-8 byte sequence from index 0", r},
      {"ok\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2", "ok" + r},
      {"\xE0", "incomplete utf-8 byte sequence from index 0", r},
      // Ending early does not make a sequence incomplete once a byte already
      // rules it out: overlong, surrogate and out-of-range starts.
      {"a\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 1", "a" + r + r},
      {"\xED\xA0", "invalid utf-8 sequence of 1 bytes from index 0", r + r},
      {"\xF4\x90", "invalid utf-8 sequence of 1 bytes from index 0", r + r},
      {"\xF5", "invalid utf-8 sequence of 1 bytes from index 0", r},
  };
  for (const auto& c : cases) {
    auto error = utf8_error(c.bytes);
    EXPECT_EQ(error.value_or(""), c.error) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace quellin::core
