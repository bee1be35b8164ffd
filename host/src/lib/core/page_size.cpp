/*
 * Reads a width and height in points out of CSS text. The first size declaration is cut from a
 * lower-cased copy, its value is split at white space, and each token is converted on its own.
 * Failure at any step gives nullopt for the whole rule, so a half-read size never comes out, and a
 * later declaration is not tried.
 */
#include "core/page_size.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace quellin::core {

namespace {

// PDF pages are at most 200 inches on a side.
constexpr double kMaxPoints = 14400;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of the first "size" declaration: the text after "size:" up to
// the next ';' or '}'.
std::optional<std::string> size_value(std::string_view css) {
  const std::string text = lower(css);
  size_t from = 0;
  while ((from = text.find("size", from)) != std::string::npos) {
    // Only the property itself, not e.g. "font-size".
    const bool starts_name =
        from == 0 || !(std::isalnum(static_cast<unsigned char>(text[from - 1])) ||
                       text[from - 1] == '-' || text[from - 1] == '_');
    size_t at = from + 4;
    while (at < text.size() && is_space(text[at])) ++at;
    if (starts_name && at < text.size() && text[at] == ':') {
      // In "@page { size: 595pt 842pt;}" the name starts at 8, the colon is at 12 and the ';' at
      // 25, which leaves " 595pt 842pt". With no terminator the value runs to the end.
      const size_t end = text.find_first_of(";}", at + 1);
      return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    from += 4;
  }
  return std::nullopt;
}

// One CSS length in points, or nullopt.
std::optional<double> length_points(std::string_view token) {
  double value = 0;
  // Takes the longest numeric prefix, whatever the locale; the rest must be exactly a unit. "1em"
  // leaves "em" and a bare "595" leaves nothing, so both are refused.
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end == token.data()) return std::nullopt;
  const std::string_view unit(end, static_cast<size_t>(token.data() + token.size() - end));
  double scale = 0;
  if (unit == "pt") {
    scale = 1;
  } else if (unit == "px") {
    scale = 0.75;
  } else if (unit == "in") {
    scale = 72;
  } else if (unit == "cm") {
    scale = 72 / 2.54;
  } else if (unit == "mm") {
    scale = 72 / 25.4;
  } else {
    return std::nullopt;
  }
  const double points = value * scale;
  // from_chars also accepts "inf" and "nan". NaN passes both comparisons, so only the isfinite
  // test stops "nanpt".
  if (!std::isfinite(points) || points <= 0 || points > kMaxPoints) return std::nullopt;
  return points;
}

}  // namespace

std::optional<PageSize> parse_page_size_rule(std::string_view css) {
  const auto value = size_value(css);
  if (!value) return std::nullopt;
  std::vector<std::string_view> tokens;
  // The tokens are views into `value`, which must outlive them.
  const std::string_view text(*value);
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (end > at) tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  if (tokens.empty() || tokens.size() > 2) return std::nullopt;
  const auto width = length_points(tokens[0]);
  const auto height = tokens.size() == 2 ? length_points(tokens[1]) : width;
  if (!width || !height) return std::nullopt;
  return PageSize{*width, *height};
}

}  // namespace quellin::core
