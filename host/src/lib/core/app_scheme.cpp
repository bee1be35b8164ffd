#include "core/app_scheme.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/asset_bundle.h"
#include "core/percent.h"

namespace quellin::core {

namespace {

// The bundle has no index page; the fallback is kept so that a content
// directory that gains one serves it for "/" without a code change.
constexpr std::string_view kRootIndex = "/index.html";

std::string lower_extension(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  std::string ext(key.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Finds the row for a request key by the fallbacks of the app scheme: the key
// itself, then as a page without its ".html", then as a folder's index, then
// the root index.
const AssetEntry* resolve(const std::string& key) {
  if (key.empty() || key == "/") {
    return find_asset(kRootIndex);
  }
  if (const AssetEntry* entry = find_asset(key)) {
    return entry;
  }
  if (const AssetEntry* entry = find_asset(key + ".html")) {
    return entry;
  }
  // "/web/" and "/web" both name the folder; never build "//index.html".
  const std::string index = key.back() == '/' ? key + "index.html" : key + "/index.html";
  if (const AssetEntry* entry = find_asset(index)) {
    return entry;
  }
  return find_asset(kRootIndex);
}

}  // namespace

std::string content_type_for(std::string_view key) {
  // Module scripts, the module worker, style sheets, CSS-referenced SVG icons
  // and streamed WebAssembly are each refused or slowed by the web view under
  // any other type, so these are exact.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".html", "text/html"},
      {".mjs", "text/javascript"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const std::string ext = lower_extension(key);
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) {
      return std::string(type);
    }
  }
  // Character maps, fonts, colour profiles, strings and licence files are
  // fetched as bytes or text; pdf.js does not look at their type.
  return "application/octet-stream";
}

std::string csp_header_value(const AppConfig& config) {
  // The shell's injected start-up script is a WebKit user script, which the
  // page's policy does not govern, so no hash sources are added for it.
  std::string value;
  for (const auto& [directive, sources] : config.csp) {
    if (!value.empty()) {
      value += "; ";
    }
    value += directive;
    for (const auto& source : sources) {
      value += ' ';
      value += source;
    }
  }
  return value;
}

Response serve_app_request(const Request& request, const AppConfig& config) {
  // The shell passes the path without query and fragment; cut them here too
  // so that a caller handing over a fuller URL path cannot change the key.
  // Only raw "?" and "#" delimit; their encoded forms belong to the name.
  std::string_view raw = request.path;
  raw = raw.substr(0, std::min(raw.find('?'), raw.find('#')));
  std::string key = percent_decode(raw);
  if (!key.empty() && key.front() != '/') {
    key.insert(key.begin(), '/');
  }

  const AssetEntry* entry = resolve(key);
  if (entry == nullptr) {
    return text_response(404, "Not Found");
  }
  // Decompressed afresh for every request: the bundle is the only copy of
  // the content kept in memory.
  Result<std::string> body = decompress_asset(*entry);
  if (!body) {
    return text_response(500, body.error_message());
  }

  Response response;
  response.status = 200;
  response.content_type = content_type_for(entry->key);
  response.body = std::move(*body);
  if (response.content_type == "text/html") {
    response.headers.emplace_back("Content-Security-Policy", csp_header_value(config));
  }
  return response;
}

}  // namespace quellin::core
