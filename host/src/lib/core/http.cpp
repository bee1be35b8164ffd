#include "core/http.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <exception>

namespace quellin::core {

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> content_length(const Headers& headers) {
  const auto value = find_header(headers, "Content-Length");
  if (!value) return std::nullopt;
  std::size_t length = 0;
  const char* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, length);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return length;
}

std::string read_body(GInputStream* stream, std::optional<std::size_t> declared) {
  std::string body;
  // A body is made room for only as it arrives. A command's is a few hundred
  // bytes: making room for megabytes ahead of it, zero-filled, cost each
  // command more than running it, in fresh pages the kernel first had to map.
  if (declared && *declared > 0) {
    try {
      body.resize(*declared);
    } catch (const std::exception&) {
      // An absurd length is no reason to fail; the pieces below take it all.
      body.clear();
    }
    if (!body.empty()) {
      gsize n = 0;
      const gboolean ok =
          g_input_stream_read_all(stream, body.data(), body.size(), &n, nullptr, nullptr);
      const bool complete = ok && n == body.size();
      body.resize(n);
      if (!complete) return body;
    }
  }
  std::array<char, 16 * 1024> piece;
  for (;;) {
    gsize n = 0;
    const gboolean ok =
        g_input_stream_read_all(stream, piece.data(), piece.size(), &n, nullptr, nullptr);
    body.append(piece.data(), n);
    if (!ok || n < piece.size()) return body;
  }
}

Response text_response(int status, std::string text) {
  Response response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body = std::move(text);
  return response;
}

}  // namespace quellin::core
