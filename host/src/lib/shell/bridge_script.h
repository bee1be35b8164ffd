#pragma once

#include <string_view>

namespace quellin::shell {

// The page-side half of the host bridge (bridge.js beside this header),
// embedded at build time with the shared names filled in. It is injected at
// document start into the top frame before any page script runs.
std::string_view bridge_script();

}  // namespace quellin::shell
