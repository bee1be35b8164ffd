/*
 * Takes a page's command request to its answer: origin and method are checked first, then the name
 * is decoded from the path and the body moved into a CommandRequest, and last the name picks the
 * handler. Except for the origin refusal, answers go through command_response. The two built-in
 * commands answer before serve_command returns, while a bridge operation may keep the callback for
 * later.
 */
#include "core/command_router.h"

#include <string>
#include <string_view>

#include "core/navigation.h"
#include "core/percent.h"
#include "core/save_pdf.h"

namespace quellin::core {

Response command_response(const CommandResult& result) {
  Response response;
  if (result) {
    response.content_type = "application/json";
    // The replace handler writes invalid UTF-8 as U+FFFD, where the default one would throw.
    response.body = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    response = text_response(400, result.error_message());
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  return response;
}

void serve_command(Request request, const CommandContext& context,
                   std::function<void(Response)> done) {
  // This holds `done` by reference, so it must not be called once `done` has been moved into the
  // bridge callback below.
  auto answer = [&done](const CommandResult& result) { done(command_response(result)); };
  // WebKit sends no CORS preflight to custom schemes and hands us the POST
  // whatever the response would say, so the origin is checked here: only our
  // own page may run host commands.
  const auto origin = find_header(request.headers, "Origin");
  if (!origin || *origin != kAppOrigin) {
    done(text_response(403, "forbidden: commands are accepted from the app only"));
    return;
  }
  if (request.method != "POST") {
    answer(CommandResult::error("commands must be sent with POST"));
    return;
  }
  // An empty path is passed on unchanged, since substr(1) on it would throw.
  const std::string name =
      percent_decode(request.path.empty() ? request.path : request.path.substr(1));

  CommandRequest command;
  command.headers = std::move(request.headers);
  const auto type = find_header(command.headers, "Content-Type");
  // Only the start is compared, so a type followed by parameters still counts as raw.
  command.kind =
      (type && type->rfind("application/octet-stream", 0) == 0) ? BodyKind::Raw : BodyKind::Json;
  command.body = std::move(request.body);

  if (name == "pending_files") {
    answer(nlohmann::json(context.pending.take_all()));
    return;
  }
  if (name == "save_pdf") {
    answer(save_pdf(command, context.known));
    return;
  }
  constexpr std::string_view kBridgePrefix = "bridge/";
  if (name.rfind(kBridgePrefix, 0) == 0) {
    const std::string op = name.substr(kBridgePrefix.size());
    // An unknown operation falls through to the "not found" answer at the end.
    if (is_known_bridge_op(op)) {
      if (!bridge_op_permitted(context.config, op)) {
        answer(CommandResult::error(op + " not allowed by the permission set"));
        return;
      }
      // A raw or empty body leaves the arguments as an empty object.
      nlohmann::json args = nlohmann::json::object();
      if (command.kind == BodyKind::Json && !command.body.empty()) {
        args = nlohmann::json::parse(command.body, nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
          answer(CommandResult::error("invalid arguments for " + op));
          return;
        }
      }
      run_bridge_op(
          context.bridge, context.config, op, args,
          [done = std::move(done)](CommandResult result) { done(command_response(result)); });
      return;
    }
  }
  // The answer for a command nobody registered.
  answer(CommandResult::error("command " + name + " not found"));
}

}  // namespace quellin::core
