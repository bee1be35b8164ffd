#include "core/launch_paths.h"

#include <glib.h>

#include "core/utf8.h"

namespace quellin::core {
namespace {

bool is_localhost(const char* host) { return g_ascii_strcasecmp(host, "localhost") == 0; }

// The path of a file URL that names a file on this machine, decoded and made
// valid UTF-8; nullopt for anything else. GUri parses strictly (RFC 3986): a
// relaxed parse would silently drop whitespace from the path, which would name
// a different file. The path is kept encoded during parsing and decoded here,
// so that escapes of bytes that are not UTF-8 survive to the lossy conversion.
std::optional<std::string> file_url_path(const std::string& text) {
  // GUri reads a C string; a NUL inside would hide the rest of the URL.
  if (text.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (uri == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  std::optional<std::string> result;
  const char* host = g_uri_get_host(uri);
  const char* path = g_uri_get_path(uri);
  // GUri lower-cases the scheme. Credentials or a port mean the URL does not
  // simply name a local file, so such URLs are left alone like remote ones.
  // A path that is empty or relative ("file:a.pdf") names no file either.
  const bool local = g_strcmp0(g_uri_get_scheme(uri), "file") == 0 &&
                     (host == nullptr || host[0] == '\0' || is_localhost(host)) &&
                     g_uri_get_userinfo(uri) == nullptr && g_uri_get_port(uri) == -1 &&
                     path[0] == '/';
  if (local) {
    // Escapes were validated by the strict parse, so decoding cannot fail.
    GBytes* bytes = g_uri_unescape_bytes(path, -1, nullptr, nullptr);
    if (bytes != nullptr) {
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      std::string_view decoded(data == nullptr ? "" : data, size);
      // "%00" would cut the path short wherever it meets a C string, so a URL
      // carrying it does not name a file.
      if (decoded.find('\0') == std::string_view::npos) {
        result = utf8_lossy(decoded);
      }
      g_bytes_unref(bytes);
    }
  }
  g_uri_unref(uri);
  return result;
}

}  // namespace

std::optional<std::string> argument_to_path(std::string_view argument) {
  if (!argument.empty() && argument.front() == '-') {
    return std::nullopt;
  }
  // Arguments come from the operating system as bytes; they are made valid
  // text first so that no argument can stop the program.
  std::string text = utf8_lossy(argument);
  if (auto path = file_url_path(text)) {
    return path;
  }
  return text;
}

std::vector<std::string> launch_paths(const std::vector<std::string>& argv) {
  std::vector<std::string> paths;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (auto path = argument_to_path(argv[i])) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

std::vector<std::string> absolute_paths(const std::vector<std::string>& paths,
                                        const std::string& folder) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    if (path.empty()) {
      out.push_back(path);
      continue;
    }
    char* absolute =
        g_canonicalize_filename(path.c_str(), folder.empty() ? nullptr : folder.c_str());
    out.emplace_back(absolute);
    g_free(absolute);
  }
  return out;
}

std::optional<std::string> local_path_from_file_url(std::string_view url) {
  return file_url_path(utf8_lossy(url));
}

}  // namespace quellin::core
