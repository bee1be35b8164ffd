#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host.h"

namespace quellin::shell {

// Sends a host event to the page through the dispatcher the bridge script
// defines. A failure (no page, no listener) is ignored.
void emit_event(Host& host, std::string_view event, const nlohmann::json& payload);

// Appends paths to the queue and announces them with the open-file event.
void queue_and_announce(Host& host, const std::vector<std::string>& paths);

}  // namespace quellin::shell
