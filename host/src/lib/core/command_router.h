#pragma once

#include <functional>

#include "core/bridge_ops.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/file_identity.h"
#include "core/http.h"
#include "core/pending_files.h"

namespace quellin::core {

// What the command scheme serves from: the configuration (permissions), the
// queue of received paths, the window system for bridge operations and the
// files as the page read them (for saves over them).
struct CommandContext {
  const AppConfig& config;
  PendingFiles& pending;
  BridgeHost& bridge;
  KnownFiles& known;
};

// Serves one request of the command scheme: checks that it comes from the
// app's own origin and is a POST, decodes the command name and body, and runs
// `pending_files`, `save_pdf` or a bridge operation ("bridge/<name>"); any
// other name is answered as not found. `done` gets the response exactly once,
// possibly later (dialogs answer when dismissed). The request is taken by
// value so that a large body is moved, never copied.
void serve_command(Request request, const CommandContext& context,
                   std::function<void(Response)> done);

// The response for a command's result: its JSON on success, else status 400
// with the error text. Both carry the app origin as the allowed origin.
Response command_response(const CommandResult& result);

}  // namespace quellin::core
