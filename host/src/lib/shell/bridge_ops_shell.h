#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/commands.h"
#include "shell/host.h"

namespace quellin::shell {

using OpCallback = std::function<void(core::CommandResult)>;

// Runs one bridge operation (dialogs, title, window, opener). `done` is called
// exactly once, possibly later (dialogs finish when dismissed).
void run_bridge_op(Host& host, const std::string& op, const nlohmann::json& args, OpCallback done);

// Hands a web, mail or phone URL to the system's handler; any other scheme is
// refused with an error.
void open_url(const std::string& url, OpCallback done);

}  // namespace quellin::shell
