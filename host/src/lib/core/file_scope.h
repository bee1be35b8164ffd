#pragma once

#include <set>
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
  // Canonical paths of files the user chose explicitly; each is allowed by
  // itself, wherever it lies (ChosenFiles below keeps the set).
  std::set<std::string, std::less<>> granted = {};
  // Deny patterns first, then the granted files, then allow patterns.
  bool allows(std::string_view canonical_path) const;
};

// The files the user chose explicitly (the Open dialog, a drop, a launch
// argument, the desktop's open request, the recent list). A chosen file is
// readable even where the scope's patterns refuse it, such as inside a hidden
// folder, for as long as a tab holds it: the grant waits for the tab, stays
// while it is open and ends when it closes.
class ChosenFiles {
 public:
  void choose(const std::string& canonical_path);
  // The canonical paths of the open tabs.
  void tabs_open(const std::set<std::string>& canonical_paths);
  const std::set<std::string, std::less<>>& granted() const { return granted_; }

 private:
  std::set<std::string, std::less<>> granted_;
  std::set<std::string> held_;  // granted and seen in a tab
};

// Why the file scheme refuses `path`, as a sentence for the user; `exists`,
// `is_regular` and `readable` describe the path as the system sees it and
// `canonical` is its resolved form (empty when it cannot be resolved).
std::string refusal_reason(std::string_view path, std::string_view canonical, bool exists,
                           bool is_regular, bool readable);

}  // namespace quellin::core
