#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _GInputStream GInputStream;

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

// The Content-Length header's value, when there is one and it is a plain
// decimal number.
std::optional<std::size_t> content_length(const Headers& headers);

// Reads `stream` to its end. The `declared` length (a request's
// Content-Length) is read straight into the result; anything beyond it, or a
// body that declares none, comes in small pieces. A read error ends the body
// with what came before it.
std::string read_body(GInputStream* stream, std::optional<std::size_t> declared);

// A plain-text response, for errors and refusals.
Response text_response(int status, std::string text);

}  // namespace quellin::core
