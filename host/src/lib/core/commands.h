#pragma once

#include <nlohmann/json.hpp>

#include "core/http.h"
#include "core/result.h"

namespace quellin::core {

// How the page sent a command's payload: byte arrays travel untyped as the
// raw body, everything else as JSON.
enum class BodyKind { Json, Raw };

struct CommandRequest {
  Headers headers;
  BodyKind kind = BodyKind::Json;
  std::string body;
};

// A command answers with a JSON value or fails with one plain error string.
using CommandResult = Result<nlohmann::json>;

}  // namespace quellin::core
