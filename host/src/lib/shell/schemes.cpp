/*
 * Connects three custom URI schemes of the web context to the handlers in core. Each callback gets
 * the Host back from its user data, has read_request turn the WebKit request into a neutral one,
 * and passes the handler's response to finish_request. App and file requests are answered before
 * their callback returns, while a command is answered through a callback of its own. The Host's
 * address is registered with the context, so the Host must stay in place as long as requests can
 * arrive.
 */
#include "shell/schemes.h"

#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "base/gobject_ptr.h"
#include "core/app_scheme.h"
#include "core/command_router.h"
#include "core/file_server.h"
#include "core/navigation.h"
#include "shell/scheme_adapter.h"

namespace quellin::shell {

namespace {

// With QUELLIN_TRACE_ASSETS set, every bundle request is written to stderr
// with the wall-clock time it arrived (ms), for the benchmarks' start-up
// timeline: the page's resource timing has no entries for custom schemes.
void trace_asset(WebKitURISchemeRequest* request) {
  // Read once, on the first app request; later changes to the environment have no effect, and an
  // empty value still turns tracing on.
  static const bool tracing = g_getenv("QUELLIN_TRACE_ASSETS") != nullptr;
  if (!tracing) return;
  std::fprintf(stderr, "quellin-asset %.1f %s\n", g_get_real_time() / 1000.0,
               webkit_uri_scheme_request_get_path(request));
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  trace_asset(request);
  finish_request(request, core::serve_app_request(read_request(request, false), *host.config));
}

std::string sniff_content_type(std::string_view name, std::string_view head) {
  gboolean uncertain = FALSE;
  // The name is copied because a string_view need not end in a null byte.
  GUniquePtr<char> type(g_content_type_guess(std::string(name).c_str(),
                                             reinterpret_cast<const guchar*>(head.data()),
                                             head.size(), &uncertain));
  // GLib's content types differ by platform, so the guess is converted to a MIME type, with a
  // generic binary type when there is none.
  GUniquePtr<char> mime(g_content_type_get_mime_type(type.get()));
  return mime ? mime.get() : "application/octet-stream";
}

void on_file_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  finish_request(request, core::serve_file(read_request(request, false), host.file_server));
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  // The lambda's copy of this reference keeps the request alive until the response comes, even
  // after this function has returned.
  auto keep = GObjectPtr<WebKitURISchemeRequest>::retain(request);
  core::serve_command(
      read_request(request, true), {*host.config, *host.pending, *host.bridge, host.known_files},
      [keep](core::Response response) { finish_request(keep.get(), std::move(response)); });
}

}  // namespace

void register_schemes(Host& host) {
  // Set before the schemes are registered, so the first file request already finds both.
  host.file_server.sniff = sniff_content_type;
  host.file_server.known = &host.known_files;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.context);
  // The schemes count as different origins, so requests from one to another need CORS enabled.
  for (auto scheme : {core::kAppScheme, core::kFileScheme, core::kIpcScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(host.context, std::string(core::kAppScheme).c_str(),
                                         on_app_scheme, &host, nullptr);
  webkit_web_context_register_uri_scheme(host.context, std::string(core::kFileScheme).c_str(),
                                         on_file_scheme, &host, nullptr);
  webkit_web_context_register_uri_scheme(host.context, std::string(core::kIpcScheme).c_str(),
                                         on_ipc_scheme, &host, nullptr);
}

}  // namespace quellin::shell
