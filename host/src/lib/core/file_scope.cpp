#include "core/file_scope.h"

#include <glib.h>

#include <cstdint>

namespace quellin::core {

namespace {

// One character of a path or pattern. Paths on this system are bytes, not
// necessarily UTF-8: a byte that does not start a valid sequence becomes a
// unit of its own, kept apart from every real code point.
using Unit = uint32_t;
constexpr Unit kRawByteBase = 0x110000;

std::vector<Unit> to_units(std::string_view text) {
  std::vector<Unit> units;
  units.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      units.push_back(kRawByteBase + static_cast<uint8_t>(*p));
      ++p;
      continue;
    }
    // Letter case is not significant: compare lower-case forms.
    units.push_back(g_unichar_tolower(c));
    p = g_utf8_next_char(p);
  }
  return units;
}

std::vector<std::string_view> split_components(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// Matches one pattern component against one path component; neither holds a
// "/". "*" matches any run of characters, "?" exactly one.
bool component_matches(const std::vector<Unit>& pat, const std::vector<Unit>& name) {
  // A hidden component (leading ".") is only matched by a pattern component
  // that spells the dot itself, so no wildcard ever reaches into one.
  if (!name.empty() && name[0] == '.' && (pat.empty() || pat[0] != '.')) return false;

  // Iterative wildcard match with single-star backtracking: linear enough for
  // path components and free of exponential blow-up on "*a*a*a*b".
  size_t p = 0, n = 0;
  size_t star_p = SIZE_MAX, star_n = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (star_p != SIZE_MAX) {
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool is_hidden(const std::vector<Unit>& name) { return !name.empty() && name[0] == '.'; }

// Whether pattern components `pat` match path components `path`. "**" spans
// any number of components (one or more when only "**" follow it, so "/a/**"
// means the things inside /a), but never a hidden one.
//
// Dynamic programming over (pattern component, path component) pairs, from
// the ends backwards: row[ni] tells whether pat[pi..] matches path[ni..]. Each
// pair is decided once, so the work grows with pattern x path, never
// exponentially with the number of "**" components.
bool components_match(const std::vector<std::vector<Unit>>& pat,
                      const std::vector<bool>& is_globstar,
                      const std::vector<std::vector<Unit>>& path) {
  const size_t n = path.size();
  std::vector<bool> hidden(n);
  for (size_t ni = 0; ni < n; ++ni) hidden[ni] = is_hidden(path[ni]);

  // The row of pat[pi + 1..], and the row of the nearest component after pi
  // that is not "**" (the end of the pattern when there is none): repeated
  // "**" components mean the same as one.
  std::vector<bool> below(n + 1, false);
  below[n] = true;
  std::vector<bool> after_globstars = below;
  bool globstars_end_pattern = true;
  for (size_t pi = pat.size(); pi-- > 0;) {
    std::vector<bool> row(n + 1, false);
    if (is_globstar[pi]) {
      for (size_t ni = n + 1; ni-- > 0;) {
        // Take path[ni] into the "**", or stop it here.
        const bool take =
            ni < n && !hidden[ni] && ((globstars_end_pattern && ni + 1 == n) || row[ni + 1]);
        row[ni] = take || (!globstars_end_pattern && after_globstars[ni]);
      }
    } else {
      for (size_t ni = 0; ni < n; ++ni) {
        row[ni] = below[ni + 1] && component_matches(pat[pi], path[ni]);
      }
      after_globstars = row;
      globstars_end_pattern = false;
    }
    below = std::move(row);
  }
  return below[0];
}

}  // namespace

bool scope_pattern_matches(std::string_view pattern, std::string_view path) {
  std::vector<std::vector<Unit>> pat;
  std::vector<bool> is_globstar;
  for (auto part : split_components(pattern)) {
    is_globstar.push_back(part == "**");
    pat.push_back(to_units(part));
  }
  std::vector<std::vector<Unit>> names;
  for (auto part : split_components(path)) names.push_back(to_units(part));
  return components_match(pat, is_globstar, names);
}

bool FileScope::allows(std::string_view canonical_path) const {
  for (const auto& pattern : deny) {
    if (scope_pattern_matches(pattern, canonical_path)) return false;
  }
  if (granted.count(canonical_path)) return true;
  for (const auto& pattern : allow) {
    if (scope_pattern_matches(pattern, canonical_path)) return true;
  }
  return false;
}

void ChosenFiles::choose(const std::string& canonical_path) {
  if (!canonical_path.empty()) granted_.insert(canonical_path);
}

void ChosenFiles::tabs_open(const std::set<std::string>& canonical_paths) {
  for (auto it = granted_.begin(); it != granted_.end();) {
    const bool open = canonical_paths.count(*it) != 0;
    if (open) {
      held_.insert(*it);
      ++it;
    } else if (held_.count(*it)) {
      // Its tab has closed.
      held_.erase(*it);
      it = granted_.erase(it);
    } else {
      ++it;  // chosen, its tab not open yet
    }
  }
}

namespace {

bool has_hidden_component(std::string_view path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start && path[start] == '.') {
      const std::string_view part = path.substr(start, slash - start);
      if (part != "." && part != "..") return true;
    }
    start = slash + 1;
  }
  return false;
}

}  // namespace

std::string refusal_reason(std::string_view path, std::string_view canonical, bool exists,
                           bool is_regular, bool readable) {
  // The hidden-folder rule is told from the path alone, before anything on
  // disk is looked at, so asking reveals nothing about hidden files.
  if (has_hidden_component(path)) {
    return "It is inside a hidden folder, which the app only reads when you choose the file "
           "yourself, for example with Open.";
  }
  if (!exists) return "The file no longer exists.";
  if (!is_regular) return "It is not a regular file.";
  if (!readable) return "You don't have permission to read it.";
  if (has_hidden_component(canonical)) {
    return "It is a link into a hidden folder, which the app only reads when you choose the "
           "file yourself, for example with Open.";
  }
  return "The app is not allowed to read it.";
}
}  // namespace quellin::core
