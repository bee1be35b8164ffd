#pragma once

#include "shell/host.h"

namespace quellin::shell {

// Registers the app, file and command schemes on the web context.
void register_schemes(Host& host);

}  // namespace quellin::shell
