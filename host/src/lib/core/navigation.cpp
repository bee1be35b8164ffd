#include "core/navigation.h"

#include <cctype>
#include <string>

namespace quellin::core {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool navigation_allowed(std::string_view url) {
  // RFC 3986 scheme: a letter followed by letters, digits, "+", "-", ".",
  // terminated by ":". Anything else has no scheme and is refused.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool ok =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  // Schemes compare without regard to case. This shell serves the app scheme
  // natively and has no HTTP form, so no host name is admitted on its own:
  // admitting "localhost" would let a link replace the viewer with any page
  // of a local web server.
  return lower(url.substr(0, colon)) == kAppScheme;
}

}  // namespace quellin::core
