#include "core/bridge_ops.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quellin::core {

namespace {

// op name -> permission ("" = always granted).
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kOps{{
    {"open_dialog", "dialog:open"},
    {"save_dialog", "dialog:save"},
    {"message_dialog", "dialog:message"},
    {"confirm_dialog", "dialog:confirm"},
    {"open_url", "opener:open-url"},
    {"set_title", "window:set-title"},
    {"close_window", "window:close"},
    {"destroy_window", "window:destroy"},
    {"listen_close", ""},
}};

}  // namespace

std::optional<std::string_view> permission_for_bridge_op(std::string_view op) {
  for (const auto& [name, permission] : kOps) {
    if (name == op) return permission;
  }
  return std::nullopt;
}

bool is_known_bridge_op(std::string_view op) { return permission_for_bridge_op(op).has_value(); }

bool bridge_op_permitted(const AppConfig& config, std::string_view op) {
  const auto permission = permission_for_bridge_op(op);
  if (!permission) return false;
  if (permission->empty()) return true;
  return std::find(config.permissions.begin(), config.permissions.end(), *permission) !=
         config.permissions.end();
}

bool is_known_permission(std::string_view permission) {
  return !permission.empty() && std::any_of(kOps.begin(), kOps.end(), [&](const auto& entry) {
    return entry.second == permission;
  });
}

bool opener_allows(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "mailto" || scheme == "tel") return colon + 1 < url.size();
  // Web URLs need an authority; "https:foo" is not something to hand on.
  if (scheme == "http" || scheme == "https") {
    return url.substr(colon + 1, 2) == "//" && url.size() > colon + 3;
  }
  return false;
}

}  // namespace quellin::core
