#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellin::core {

// Neutral request and response values. Scheme handlers in core/ only ever see
// these; the shell's adapter translates them to and from WebKit objects and
// always finishes a WebKit request with exactly one response or error.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; returns the first match.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  // The URL's path exactly as the web view reports it: still percent-encoded,
  // without query or fragment.
  std::string path;
  Headers headers;
  std::string body;
};

struct Response {
  int status = 200;
  std::string content_type;
  Headers headers;
  // The adapter moves this string into the response without copying it.
  std::string body;
};

// A plain-text response, for errors and refusals.
Response text_response(int status, std::string text);

}  // namespace quellin::core
