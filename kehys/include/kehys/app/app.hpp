// The application builder: plug-ins, a setup hook and one command handler, then run().
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kehys/app/command.hpp"
#include "kehys/app/context.hpp"
#include "kehys/app/window.hpp"
#include "kehys/error/error.hpp"
#include "kehys/url/url.hpp"

namespace kehys {

// One address of a top-level load, as the handlers decide it: the first address, each server
// redirect's target, and the final answer's address, each before anything of its answer is used.
struct Navigation {
  Url target;
  // Who sends the window there: for the first address, the document the window shows (none
  // before its first document); for a redirect's target, the address that answered with it.
  std::optional<Url> source;
  // The first address of a load the application asked for itself (Window::navigate, a window's
  // first page).
  bool by_application = false;
};

// Called for every top-level navigation of every webview; false cancels it.
using NavigationHandler = std::function<bool(const Window& window, const Navigation& navigation)>;
using SetupHook = std::function<void(AppHandle& app)>;

struct Plugin {
  std::string name;
  NavigationHandler on_navigation;
};

class PluginBuilder {
 public:
  explicit PluginBuilder(std::string name) : name_(std::move(name)) {}
  PluginBuilder& on_navigation(NavigationHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  // Refuses the names the framework keeps for its own plug-ins.
  [[nodiscard]] Result<Plugin> build() &&;

 private:
  std::string name_;
  NavigationHandler handler_;
};

class Builder {
 public:
  Builder& plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }

  // Builds the application and runs its event loop on this thread. The process exits with
  // code 0 from inside the loop when the last window closes; an error means it never started.
  [[nodiscard]] Result<void> run(Context context) &&;

  std::vector<Plugin> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace kehys
