// The launch-argument-to-path rule and the file URLs of open-documents
// requests.
#include <glib.h>

#include <string>

#include "core/launch_paths.h"
#include "core/utf8.h"
#include "fuzz_check.h"

using namespace quellin;

namespace {

bool starts_with_file_scheme(std::string_view text) {
  return text.size() >= 5 && g_ascii_strncasecmp(text.data(), "file:", 5) == 0;
}

// A path taken from a URL: absolute, valid text, no NUL to cut it short.
void check_url_path(const std::string& path) {
  FUZZ_CHECK(!path.empty() && path.front() == '/');
  FUZZ_CHECK(path.find('\0') == std::string::npos);
  FUZZ_CHECK(!core::utf8_error(path));
}

bool has_dot_segment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (part == "." || part == "..") return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::as_text(data, size);

  // Switches are dropped; everything else yields valid text, which is the
  // argument itself unless it was a file URL.
  const auto path = core::argument_to_path(input);
  FUZZ_CHECK(path.has_value() == (input.empty() || input.front() != '-'));
  if (path) {
    FUZZ_CHECK(!core::utf8_error(*path));
    if (*path != core::utf8_lossy(input)) {
      FUZZ_CHECK(starts_with_file_scheme(input));
      check_url_path(*path);
    }
  }

  const auto from_url = core::local_path_from_file_url(input);
  if (from_url) {
    FUZZ_CHECK(starts_with_file_scheme(input));
    check_url_path(*from_url);
  }

  // Any absolute path written as a file URL by GLib, with or without the
  // host "localhost", comes back as the same path (as valid text). A URL's
  // "." and ".." segments are resolved as every URL parser does, so a path
  // with such components comes back without them.
  if (input.find('\0') == std::string_view::npos) {
    const std::string native = "/" + std::string(input);
    for (const char* host : {static_cast<const char*>(nullptr), "localhost"}) {
      gchar* uri = g_filename_to_uri(native.c_str(), host, nullptr);
      FUZZ_CHECK(uri != nullptr);
      const auto back = core::local_path_from_file_url(uri);
      FUZZ_CHECK(back.has_value());
      if (has_dot_segment(native)) {
        FUZZ_CHECK(!has_dot_segment(*back));
      } else {
        FUZZ_CHECK(*back == core::utf8_lossy(native));
      }
      const auto argument = core::argument_to_path(uri);
      FUZZ_CHECK(argument && *argument == *back);
      g_free(uri);
    }
  }
  return 0;
}
