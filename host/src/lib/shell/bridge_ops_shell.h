#pragma once

#include <memory>

#include "core/bridge_ops.h"
#include "shell/host.h"

namespace quellin::shell {

// The window system for the bridge operations of core/bridge_ops.h: the main
// window, the native dialogs and the system's URL handlers.
std::unique_ptr<core::BridgeHost> make_bridge_host(Host& host);

}  // namespace quellin::shell
