// The file scope's pattern matcher. The input is a pattern and a path,
// separated by the first NUL.
#include <string>
#include <vector>

#include "core/file_scope.h"
#include "fuzz_check.h"

using namespace quellin;

namespace {

std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

size_t count_hidden(std::string_view text) {
  size_t n = 0;
  for (auto part : components(text)) n += !part.empty() && part.front() == '.';
  return n;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto [pattern, path] = fuzz::split_at_nul(fuzz::as_text(data, size));
  const bool matches = core::scope_pattern_matches(pattern, path);

  // A hidden component of an admitted path is matched only by a pattern
  // component that spells its leading dot: no wildcard reaches into one.
  if (matches) FUZZ_CHECK(count_hidden(path) <= count_hidden(pattern));

  // The shipped scope, "**" with no deny pattern, admits exactly the paths
  // without a hidden component.
  const core::FileScope shipped{{"**"}, {}};
  FUZZ_CHECK(shipped.allows(path) == (count_hidden(path) == 0));

  // Letter case is not significant.
  FUZZ_CHECK(core::scope_pattern_matches(ascii_upper(pattern), path) == matches);
  FUZZ_CHECK(core::scope_pattern_matches(pattern, ascii_upper(path)) == matches);

  // A path without wildcards, taken as a pattern, matches itself.
  if (path.find_first_of("*?") == std::string_view::npos) {
    FUZZ_CHECK(core::scope_pattern_matches(path, path));
  }

  // A deny pattern wins over any allow pattern.
  const core::FileScope denied{{"**", std::string(pattern)}, {std::string(pattern)}};
  if (matches) FUZZ_CHECK(!denied.allows(path));
  return 0;
}
