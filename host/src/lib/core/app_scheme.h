#pragma once

#include <string>
#include <string_view>

#include "core/config.h"
#include "core/http.h"

namespace quellin::core {

// Content type for a key by its extension.
std::string content_type_for(std::string_view key);

// The Content-Security-Policy header value built from the configuration's
// directives.
std::string csp_header_value(const AppConfig& config);

// Serves one app-scheme request from the compiled bundle: percent-decoded path
// as key, ".html" / "/index.html" / root-index fallbacks, CSP on HTML.
Response serve_app_request(const Request& request, const AppConfig& config);

}  // namespace quellin::core
