// The one shape of a shell command's body: it reads its own arguments from the call, runs, and
// replies exactly once. Each command's folder defines the body of each of its commands; the
// command handler binds every command of the list in context/commands.hpp to its body, so a
// listed command without a body does not build.
#pragma once

#include <expected>

#include "context/commands.hpp"
#include "kehys/app/command.hpp"
#include "src/common/command_error.hpp"
#include "src/common/service_settings.hpp"

namespace peltovarine {

// Specialised once per command: `static void run(kehys::CommandCall&, const ServiceSettings&)`.
template <ShellCommand command>
struct CommandBody;

// Replies with null for a body that succeeded, with the CommandError's value otherwise.
inline void reply(kehys::CommandCall& call, const std::expected<void, CommandError>& outcome) {
  if (outcome) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(to_call_error(outcome.error()));
  }
}

}  // namespace peltovarine
