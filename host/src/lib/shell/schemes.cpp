#include <gio/gio.h>

#include <string>

#include "core/app_scheme.h"
#include "core/bridge_ops.h"
#include "core/commands.h"
#include "core/file_server.h"
#include "core/navigation.h"
#include "core/percent.h"
#include "core/save_pdf.h"
#include "shell/bridge_ops_shell.h"
#include "shell/gobject_ptr.h"
#include "shell/host.h"
#include "shell/scheme_adapter.h"

namespace quellin::shell {

namespace {

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  finish_request(request, core::serve_app_request(read_request(request, false), *host.config));
}

std::string sniff_content_type(std::string_view name, std::string_view head) {
  gboolean uncertain = FALSE;
  GUniquePtr<char> type(g_content_type_guess(std::string(name).c_str(),
                                             reinterpret_cast<const guchar*>(head.data()),
                                             head.size(), &uncertain));
  GUniquePtr<char> mime(g_content_type_get_mime_type(type.get()));
  return mime ? mime.get() : "application/octet-stream";
}

void on_file_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  finish_request(request, core::serve_file(read_request(request, false), host.file_server));
}

void finish_command(WebKitURISchemeRequest* request, const core::CommandResult& result) {
  core::Response response;
  if (result) {
    response.content_type = "application/json";
    response.body = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    response = core::text_response(400, result.error_message());
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(core::kAppOrigin));
  finish_request(request, std::move(response));
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  core::Request req = read_request(request, true);
  // WebKit sends no CORS preflight to custom schemes and hands us the POST
  // whatever the response would say, so the origin is checked here: only our
  // own page may run host commands.
  const auto origin = core::find_header(req.headers, "Origin");
  if (!origin || *origin != core::kAppOrigin) {
    finish_request(request,
                   core::text_response(403, "forbidden: commands are accepted from the app only"));
    return;
  }
  if (req.method != "POST") {
    finish_command(request, core::CommandResult::error("commands must be sent with POST"));
    return;
  }
  std::string name = core::percent_decode(req.path.empty() ? req.path : req.path.substr(1));

  core::CommandRequest command;
  command.headers = std::move(req.headers);
  const auto type = core::find_header(command.headers, "Content-Type");
  command.kind = (type && type->rfind("application/octet-stream", 0) == 0) ? core::BodyKind::Raw
                                                                           : core::BodyKind::Json;
  command.body = std::move(req.body);

  if (name == "pending_files") {
    finish_command(request, nlohmann::json(host.pending->take_all()));
    return;
  }
  if (name == "save_pdf") {
    finish_command(request, core::save_pdf(command));
    return;
  }
  constexpr std::string_view kBridgePrefix = "bridge/";
  if (name.rfind(kBridgePrefix, 0) == 0) {
    const std::string op = name.substr(kBridgePrefix.size());
    if (core::is_known_bridge_op(op)) {
      if (!core::bridge_op_permitted(*host.config, op)) {
        finish_command(request,
                       core::CommandResult::error(op + " not allowed by the permission set"));
        return;
      }
      nlohmann::json args = nlohmann::json::object();
      if (command.kind == core::BodyKind::Json && !command.body.empty()) {
        args = nlohmann::json::parse(command.body, nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
          finish_command(request, core::CommandResult::error("invalid arguments for " + op));
          return;
        }
      }
      auto keep = GObjectPtr<WebKitURISchemeRequest>::retain(request);
      run_bridge_op(host, op, args,
                    [keep](core::CommandResult result) { finish_command(keep.get(), result); });
      return;
    }
  }
  // The shell's own answer for a command nobody registered.
  finish_command(request, core::CommandResult::error("command " + name + " not found"));
}

}  // namespace

void register_schemes(Host& host) {
  host.file_server.sniff = sniff_content_type;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.context);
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
