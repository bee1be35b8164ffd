#pragma once

#include <webkit2/webkit2.h>

#include "core/http.h"

namespace quellin::shell {

// Reads method, path (still percent-encoded), headers and, when `with_body`,
// the whole request body into a neutral request value.
core::Request read_request(WebKitURISchemeRequest* request, bool with_body);

// Finishes a WebKit scheme request with a neutral response. The body string is
// moved into the response stream without being copied.
void finish_request(WebKitURISchemeRequest* request, core::Response&& response);

}  // namespace quellin::shell
