#pragma once

#include "core/config.h"

namespace quellin::shell {

// The host's entry function: builds the application from the configuration
// compiled into the executable and runs the event loop. Returns the process's
// exit status once the application has ended: failure after a fatal start-up
// error, which is reported on stderr before any window shows.
int run(int argc, char** argv);

// Same, with an explicit configuration.
int run(int argc, char** argv, const core::AppConfig& config);

}  // namespace quellin::shell
