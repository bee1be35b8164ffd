#pragma once

#include <string>

#include "core/config.h"

namespace quellin::shell {

// The page-side half of the host bridge, injected at document start into the
// top frame before any page script runs.
std::string bridge_script(const core::AppConfig& config);

}  // namespace quellin::shell
