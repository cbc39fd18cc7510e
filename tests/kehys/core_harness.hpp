// Runs core commands without a display: a scripted platform, the in-memory window backend and a
// call helper that gives the one reply.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kehys/core/core_commands.hpp"
#include "support/memory_backend.hpp"

namespace core_test {

// Lets a test send a core command and look at its single reply without a window system.
// Harness::call wraps the arguments into a CommandCall, passes it to handle_core_command with an
// environment built from the harness's own members, and waits for the responder. FakePlatform
// answers the queries from plain public fields that a test sets beforehand, and records toggles
// and delivered events for it to read afterwards. Windows exist twice, in the memory backend and
// in the platform's map, and the labels in both must agree.
class FakePlatform final : public kehys::CorePlatform {
 public:
  // Being ordered by label, the map gives window_labels a fixed order that tests can rely on.
  std::map<std::string, kehys::WindowSnapshot> windows;
  std::optional<kehys::Monitor> primary;
  kehys::PhysicalPosition cursor{5, 6};
  std::vector<std::string> toggled_maximize, toggled_devtools;
  std::vector<std::pair<std::string, kehys::Json>> delivered;

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, state] : windows) labels.push_back(label);
    return labels;
  }
  std::expected<kehys::WindowSnapshot, kehys::Error> window_state(
      const std::string& label) override {
    auto found = windows.find(label);
    if (found == windows.end())
      return std::unexpected(kehys::Error("window `" + label + "` not found"));
    return found->second;
  }
  // An empty optional is a successful answer meaning that there is no primary monitor; this fake
  // does not report an error here.
  std::expected<std::optional<kehys::Monitor>, kehys::Error> primary_monitor() override {
    return primary;
  }
  std::expected<kehys::PhysicalPosition, kehys::Error> cursor_position() override { return cursor; }
  std::expected<void, kehys::Error> toggle_maximize(const std::string& label) override {
    // Checked before recording, so a refused toggle leaves no trace in the list.
    if (!windows.contains(label))
      return std::unexpected(kehys::Error("window `" + label + "` not found"));
    toggled_maximize.push_back(label);
    return {};
  }
  std::expected<void, kehys::Error> toggle_devtools(const std::string& label) override {
    if (!windows.contains(label))
      return std::unexpected(kehys::Error("window `" + label + "` not found"));
    toggled_devtools.push_back(label);
    return {};
  }
  // Parsing at once turns a record that is not valid JSON into an exception in the test, and lets
  // tests compare by key.
  void deliver_event(const std::string& label, std::string record) override {
    delivered.emplace_back(label, kehys::Json::parse(record));
  }
};

// The defaults describe a call that got no answer: not ok, with a null value.
struct Reply {
  bool ok = false;
  kehys::Json value;
  bool handled = true;
  bool replied_in_call = false;  // before the handler returned, not by the dropped responder
  // A string is returned as it is, because dump() would put quotation marks around it and break
  // comparisons with error texts.
  [[nodiscard]] std::string text() const {
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
};

class Harness {
 public:
  // Runs after `environment` has been built, so the names set here reach the commands only because
  // the environment refers to these members.
  Harness() {
    config.identifier = "app.example.test";
    package.name = "Example";
    package.version = kehys::SemVer{1, 2, 3, {}, {}};
    backend->add_window("main", "kehys://localhost/index.html");
    backend->add_window("projection", "https://service.example/screen");
    platform.windows["main"] = {};
    platform.windows["projection"] = {};
  }

  Reply call(const std::string& name, kehys::Json args = kehys::Json::object(),
             const std::string& window = "main", bool local = true) {
    return call_body(name, std::move(args), window, local);
  }
  // Answers once the command has replied: image commands reply from the blocking pool.
  Reply call_body(const std::string& name, std::variant<kehys::Json, kehys::RawBody> body,
                  const std::string& window = "main", bool local = true,
                  std::shared_ptr<kehys::CallShare> share = nullptr) {
    // Shared between the waiting test and the responder, which may run on another thread; the
    // mutex guards `value`.
    struct Answer {
      std::mutex mutex;
      std::condition_variable arrived;
      std::optional<std::pair<bool, kehys::Json>> value;
    };
    // Held by shared_ptr, and captured by value in the responder, so that a reply arriving after
    // the wait has run out still finds the object alive.
    auto answer = std::make_shared<Answer>();
    kehys::CommandCall call{name,
                            std::move(body),
                            backend->window(window),
                            backend->app(),
                            kehys::Responder([answer](bool ok, const kehys::Json& value) {
                              std::lock_guard lock(answer->mutex);
                              answer->value.emplace(ok, value);
                              answer->arrived.notify_all();
                            }),
                            local,
                            std::move(share)};
    Reply reply;
    // Called without holding the mutex: a handler that replies at once runs the responder on this
    // thread, which locks the same mutex and would otherwise deadlock.
    reply.handled = kehys::handle_core_command(call, environment);
    std::unique_lock lock(answer->mutex);
    // Read before the wait, since afterwards it would be true for late replies as well.
    reply.replied_in_call = answer->value.has_value();
    // A call that was not taken gets no reply, so waiting for one would only cost the full 60
    // seconds. The predicate also covers a reply that came before the wait began.
    if (reply.handled)
      answer->arrived.wait_for(lock, std::chrono::seconds(60),
                               [&] { return answer->value.has_value(); });
    if (answer->value) std::tie(reply.ok, reply.value) = *answer->value;
    return reply;
  }

  kehys::AppConfig config;
  kehys::PackageInfo package;
  FakePlatform platform;
  std::shared_ptr<test_support::MemoryBackend> backend = test_support::MemoryBackend::create();
  std::map<std::string, std::string> variables;
  // Must stay declared after `config`, `package` and `platform`, because members are built in the
  // order of declaration. The lookup captures `this`, so a copied or moved harness would carry a
  // lookup that still reads the old object's variables.
  kehys::CoreEnvironment environment{config, package, platform,
                                     [this](std::string_view name) -> std::optional<std::string> {
                                       auto found = variables.find(std::string(name));
                                       if (found == variables.end()) return std::nullopt;
                                       return found->second;
                                     }};
};

}  // namespace core_test
