/*
 * Checks a configuration in a fixed order, application id, permissions, then windows, and returns
 * an error naming the first entry that fails. Permission names are put to the bridge's own
 * is_known_permission, so this code keeps no second list.
 */
#include "core/config.h"

#include "core/bridge_ops.h"

namespace quellin::core {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_valid_application_id(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  int elements = 0;
  std::size_t start = 0;
  // The bound includes id.size() so that a trailing dot yields one more, empty element: "org.app."
  // is refused at start 8. Without a trailing dot, start ends at size + 1 and the loop stops.
  while (start <= id.size()) {
    std::size_t end = id.find('.', start);
    if (end == std::string_view::npos) end = id.size();
    const std::string_view element = id.substr(start, end - start);
    if (element.empty() || is_ascii_digit(element.front())) return false;
    for (char c : element) {
      if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '_' && c != '-') return false;
    }
    ++elements;
    start = end + 1;
  }
  return elements >= 2;
}

Status validate_config(const AppConfig& config) {
  if (!is_valid_application_id(config.identifier)) {
    return Status::error("\"" + config.identifier + "\" is not a valid application id");
  }
  for (const auto& permission : config.permissions) {
    if (!is_known_permission(permission)) {
      return Status::error("unknown permission \"" + permission + "\"");
    }
  }
  for (const auto& window : config.windows) {
    if (window.label.empty() || window.width <= 0 || window.height <= 0) {
      return Status::error("window entry \"" + window.label + "\" is malformed");
    }
  }
  return ok_status();
}

}  // namespace quellin::core
