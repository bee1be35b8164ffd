#pragma once

#include "shell/host.h"

namespace quellin::shell {

// Connects the native drag-and-drop signals on the web view; the page gets
// them as file-drop events.
void connect_drop_handling(Host& host);

}  // namespace quellin::shell
