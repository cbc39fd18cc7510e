// The single entry point through which pages reach the program's eight commands: window commands
// run here on the UI thread; service commands move whole into tasks on the runtime.
#pragma once

#include "kehys/app/command.hpp"
#include "src/common/service_settings.hpp"

namespace peltovarine {

// True when the call was taken (exactly one reply follows); false, untouched, for any other name.
bool command_handler(kehys::CommandCall& call);

// The same with the service's address and time limits given.
bool handle_command(kehys::CommandCall& call, const ServiceSettings& settings);

}  // namespace peltovarine
