#pragma once

#include <string_view>

namespace quellin::core {

inline constexpr std::string_view kAppScheme = "quellin";
inline constexpr std::string_view kFileScheme = "quellin-file";
inline constexpr std::string_view kIpcScheme = "quellin-ipc";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "quellin://localhost";

// The navigation guard: allowed when the URL's scheme is the app scheme or its
// host is the app scheme's HTTP-form host.
bool navigation_allowed(std::string_view url);

}  // namespace quellin::core
