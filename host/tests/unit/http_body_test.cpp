/*
 * Checks how a request body is read from a GIO stream and how its declared length is parsed from
 * the headers. Known bytes go into a memory stream and are read back with a correct, wrong or
 * absent length; the end of the stream decides, and the length is no more than a hint.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/http.h"

namespace quellin::core {
namespace {

// g_bytes_new copies the bytes, so a temporary string may be passed. The stream keeps its own
// reference to the data; the caller owns the stream and must unref it.
GInputStream* memory_stream(const std::string& bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// 23 does not divide the 16 KiB piece size: offset 16384 gives 16384 % 23 = 8, 'i', not 'a', so a
// dropped or repeated piece shifts the letters.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

TEST(ReadBody, ReadsTheWholeStreamWhateverItDeclares) {
  struct Case {
    const char* what;
    std::size_t size;
    std::optional<std::size_t> declared;
  };
  const Case cases[] = {
      {"empty, declared", 0, 0},
      {"empty, undeclared", 0, std::nullopt},
      {"a command", 300, 300},
      {"a command without a length", 300, std::nullopt},
      {"exactly one piece", 16 * 1024, std::nullopt},
      {"one piece and a byte", 16 * 1024 + 1, std::nullopt},
      {"a saved document", 5 * 1024 * 1024 + 7, 5 * 1024 * 1024 + 7},
      {"a document without a length", 5 * 1024 * 1024 + 7, std::nullopt},
      {"more than declared", 70000, 1000},
      {"less than declared", 1000, 70000},
  };
  for (const auto& c : cases) {
    const std::string bytes = pattern(c.size);
    GInputStream* stream = memory_stream(bytes);
    const std::string body = read_body(stream, c.declared);
    g_object_unref(stream);
    EXPECT_EQ(body.size(), bytes.size()) << c.what;
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text.
    EXPECT_TRUE(body == bytes) << c.what;
  }
}

TEST(ReadBody, ASmallBodyHoldsLittleMemory) {
  // A command's body must not make room for megabytes it never fills: every
  // bridge call reads one.
  for (const std::optional<std::size_t> declared :
       {std::optional<std::size_t>(300), std::optional<std::size_t>()}) {
    GInputStream* stream = memory_stream(pattern(300));
    const std::string body = read_body(stream, declared);
    g_object_unref(stream);
    EXPECT_EQ(body.size(), 300u);
    EXPECT_LT(body.capacity(), 64u * 1024);
  }
}

TEST(ContentLength, TakesOnlyAPlainNumber) {
  struct Case {
    Headers headers;
    std::optional<std::size_t> expected;
  };
  // The whole value must be digits, so a trailing space is enough to reject it. The long run of
  // nines does not fit in size_t and must yield nothing rather than a wrapped number.
  const Case cases[] = {
      {{{"Content-Length", "1234"}}, 1234},
      {{{"content-length", "0"}}, 0},
      {{{"Content-Type", "application/json"}}, std::nullopt},
      {{{"Content-Length", ""}}, std::nullopt},
      {{{"Content-Length", "-5"}}, std::nullopt},
      {{{"Content-Length", "12 "}}, std::nullopt},
      {{{"Content-Length", "0x10"}}, std::nullopt},
      {{{"Content-Length", "99999999999999999999999"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Reads the first header for the message, so each case needs at least one.
    EXPECT_EQ(content_length(c.headers), c.expected) << c.headers[0].second;
  }
}

}  // namespace
}  // namespace quellin::core
