#include "src/lib/command_handler.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "context/commands.hpp"
#include "kehys/runtime/runtime.hpp"
#include "src/navigation/window_commands.hpp"
#include "src/service/account_commands.hpp"
#include "src/service/connectivity_command.hpp"

namespace peltovarine {
namespace {

using Body = void (*)(kehys::CommandCall&, const ServiceSettings&);

// Every listed command's body, at the command's place in the list; a command whose folder
// defines no body is an incomplete type here, and the program does not build.
template <std::size_t... index>
constexpr std::array<Body, sizeof...(index)> bind_bodies(std::index_sequence<index...>) {
  return {&CommandBody<kShellCommands[index].command>::run...};
}
constexpr auto kBodies = bind_bodies(std::make_index_sequence<kShellCommands.size()>());

}  // namespace

bool handle_command(kehys::CommandCall& call, const ServiceSettings& settings) {
  // Exact and case-sensitive.
  std::size_t index = 0;
  while (index < kShellCommands.size() && kShellCommands[index].name != call.name) ++index;
  if (index == kShellCommands.size()) return false;
  const Body body = kBodies[index];
  if (kShellCommands[index].kind == CommandKind::Window) {
    body(call, settings);
    return true;
  }
  // The task owns the whole call; nothing waits for it and nothing cancels it. It waits on the
  // network, so it takes the blocking pool: the worker pool's bound would queue a burst.
  auto owned = std::make_shared<kehys::CommandCall>(std::move(call));
  kehys::async_runtime().spawn_blocking([owned, settings, body] { body(*owned, settings); });
  return true;
}

bool command_handler(kehys::CommandCall& call) {
  return handle_command(call, {});
}

}  // namespace peltovarine
