// The percent codec: the lenient decoder of the save command's header and of
// file-scheme paths, and the component encoder.
#include <glib.h>

#include "core/percent.h"
#include "fuzz_check.h"

using namespace quellin;

namespace {

bool is_hex(char c) { return g_ascii_isxdigit(c); }

// Every "%" starts a complete escape, so a strict decoder accepts the text.
bool all_escapes_complete(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // libFuzzer hands over a heap copy of exactly `size` bytes, so a read past
  // the end of the input is caught by AddressSanitizer.
  const std::string_view input = fuzz::as_text(data, size);

  // Decoding only ever shortens, and text without "%" passes unchanged.
  const std::string decoded = core::percent_decode(input);
  FUZZ_CHECK(decoded.size() <= input.size());
  if (input.find('%') == std::string_view::npos) FUZZ_CHECK(decoded == input);

  // Where every "%" starts a valid escape, GLib's strict decoder agrees.
  if (all_escapes_complete(input)) {
    GBytes* strict =
        g_uri_unescape_bytes(input.data(), static_cast<gssize>(input.size()), nullptr, nullptr);
    FUZZ_CHECK(strict != nullptr);
    gsize n = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(strict, &n));
    FUZZ_CHECK(decoded == std::string_view(bytes == nullptr ? "" : bytes, n));
    g_bytes_unref(strict);
  }

  // The encoder writes only unreserved characters and upper-case escapes,
  // three bytes for each escaped one, and the decoder undoes it exactly.
  const std::string encoded = core::percent_encode_component(input);
  size_t escaped = 0;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      FUZZ_CHECK(i + 2 < encoded.size());
      for (char h : {encoded[i + 1], encoded[i + 2]}) {
        FUZZ_CHECK(g_ascii_isdigit(h) || (h >= 'A' && h <= 'F'));
      }
      i += 2;
      ++escaped;
    } else {
      FUZZ_CHECK(g_ascii_isalnum(c) ||
                 std::string_view("-_.!~*'()").find(c) != std::string_view::npos);
    }
  }
  FUZZ_CHECK(encoded.size() == input.size() + 2 * escaped);
  FUZZ_CHECK(core::percent_decode(encoded) == input);
  return 0;
}
