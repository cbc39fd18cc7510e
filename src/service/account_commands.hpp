// The four account commands: each posts its payload to its endpoint and answers the page with
// the success record or a CommandError. They run as tasks, never on the UI thread.
#pragma once

#include "kehys/command.hpp"
#include "src/service/service_settings.hpp"

namespace peltovarine::service {

// Task bodies: read "payload" from the call, run the command, reply exactly once.
void run_desktop_login(kehys::CommandCall& call, const ServiceSettings& settings);
void run_desktop_register(kehys::CommandCall& call, const ServiceSettings& settings);
void run_desktop_forgot_password(kehys::CommandCall& call, const ServiceSettings& settings);
void run_desktop_reset_password(kehys::CommandCall& call, const ServiceSettings& settings);

}  // namespace peltovarine::service
