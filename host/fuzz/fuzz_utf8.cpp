// The UTF-8 check of decoded save paths, its error messages, and the lossy
// conversion applied to launch arguments and file URLs.
#include <glib.h>

#include <cstdio>
#include <string>

#include "core/utf8.h"
#include "fuzz_check.h"

using namespace quellin;

namespace {

bool glib_valid(std::string_view s, size_t* end) {
  const char* stop = nullptr;
  const bool ok = g_utf8_validate_len(s.data(), s.size(), &stop);
  *end = static_cast<size_t>(stop - s.data());
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const auto error = core::utf8_error(input);

  size_t index = 0, length = 0;
  bool incomplete = false;
  if (error) {
    // The message has one of the two fixed forms, names a position inside
    // the input, and a sequence of one to three bytes.
    unsigned long i = 0, n = 0;
    int used = 0;
    if (std::sscanf(error->c_str(), "invalid utf-8 sequence of %lu bytes from index %lu%n", &n, &i,
                    &used) == 2 &&
        static_cast<size_t>(used) == error->size()) {
      FUZZ_CHECK(n >= 1 && n <= 3);
      FUZZ_CHECK(i + n <= size);
    } else {
      used = 0;
      FUZZ_CHECK(std::sscanf(error->c_str(), "incomplete utf-8 byte sequence from index %lu%n", &i,
                             &used) == 1 &&
                 static_cast<size_t>(used) == error->size());
      // Only the last bytes of the input can be an unfinished sequence.
      FUZZ_CHECK(i < size && size - i <= 3);
      incomplete = true;
    }
    index = i;
    length = n;
    // Everything before the reported position is valid.
    FUZZ_CHECK(!core::utf8_error(input.substr(0, index)));
  }

  // GLib's validator counts NUL as invalid; elsewhere it must agree on
  // validity and on where the first fault starts.
  if (input.find('\0') == std::string_view::npos) {
    size_t end = 0;
    FUZZ_CHECK(glib_valid(input, &end) == !error);
    if (error) FUZZ_CHECK(end == index);
  }

  // The lossy form is always valid, keeps valid text unchanged, keeps the
  // valid prefix and replaces the bad sequence with U+FFFD.
  const std::string lossy = core::utf8_lossy(input);
  FUZZ_CHECK(!core::utf8_error(lossy));
  if (!error) {
    FUZZ_CHECK(lossy == input);
  } else {
    FUZZ_CHECK(lossy.compare(0, index + 3, std::string(input.substr(0, index)) + "\xEF\xBF\xBD") ==
               0);
    // What follows the replaced sequence converts on its own.
    if (!incomplete) {
      FUZZ_CHECK(lossy.substr(index + 3) == core::utf8_lossy(input.substr(index + length)));
    } else {
      FUZZ_CHECK(lossy.size() == index + 3);
    }
  }
  return 0;
}
