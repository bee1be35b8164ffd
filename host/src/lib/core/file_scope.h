#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quellin::core {

// Glob match of a canonical absolute path: "*" and "?" never cross "/", "**"
// spans components, a component beginning with "." is matched only by a
// literal pattern component, letter case is not significant.
bool scope_pattern_matches(std::string_view pattern, std::string_view path);

struct FileScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  // Deny patterns first, then allow patterns.
  bool allows(std::string_view canonical_path) const;
};

}  // namespace quellin::core
