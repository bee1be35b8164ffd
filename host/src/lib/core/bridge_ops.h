#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"

namespace quellin::core {

// Bridge operations travel on the command scheme under "bridge/<name>". Each
// needs one permission of the configuration's set, except listening for close
// requests, which is always granted.
std::optional<std::string_view> permission_for_bridge_op(std::string_view op);

bool is_known_bridge_op(std::string_view op);

// Whether the page may run `op` under `config`'s permission set.
bool bridge_op_permitted(const AppConfig& config, std::string_view op);

// The permission names this host understands; a configuration naming any
// other fails the build of the application.
bool is_known_permission(std::string_view permission);

// Schemes the URL opener hands to the system: http, https, mailto, tel.
bool opener_allows(std::string_view url);

}  // namespace quellin::core
