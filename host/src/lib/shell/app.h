#pragma once

#include "core/config.h"

namespace quellin::shell {

// The host's entry function: builds the application from the configuration
// compiled into the executable and runs the event loop. Returns only when the
// process ends; exits the process with a failure status on fatal errors.
void run(int argc, char** argv);

// Same, with an explicit configuration.
void run(int argc, char** argv, const core::AppConfig& config);

}  // namespace quellin::shell
