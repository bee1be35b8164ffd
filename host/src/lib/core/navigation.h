#pragma once

#include <string_view>

#include "core/contract.h"

namespace quellin::core {

// The navigation guard: allowed when the URL's scheme is the app scheme or its
// host is the app scheme's HTTP-form host.
bool navigation_allowed(std::string_view url);

}  // namespace quellin::core
