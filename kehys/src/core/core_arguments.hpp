// Argument readers and reply helpers shared by the core plug-ins, with the framework's texts
// naming the command and the key; and each plug-in's command table.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/core/core_commands.hpp"

namespace kehys::core {

// The key's value, or none when the key is absent or null.
[[nodiscard]] Result<std::optional<Json>> optional_value(const CommandCall& call,
                                                         std::string_view key);
[[nodiscard]] Result<std::uint64_t> required_unsigned(const CommandCall& call,
                                                      std::string_view key);
[[nodiscard]] Result<double> required_number(const CommandCall& call, std::string_view key);
[[nodiscard]] Result<std::vector<std::uint8_t>> required_bytes(const CommandCall& call,
                                                               std::string_view key);
// As required_bytes, but takes a long byte array out of the call instead of copying it.
[[nodiscard]] Result<std::vector<std::uint8_t>> take_bytes(CommandCall& call, std::string_view key);
[[nodiscard]] Result<std::vector<std::string>> required_text_list(const CommandCall& call,
                                                                  std::string_view key);
// The optional "label" argument, defaulting to the calling window.
[[nodiscard]] Result<std::string> target_label(const CommandCall& call);

// Sends the value, or the error as the framework's plain text.
void reply(CommandCall& call, const Result<Json>& result);
[[nodiscard]] std::string unsupported(const CommandCall& call, std::string_view what);

[[nodiscard]] Json to_json(PhysicalPosition position);
[[nodiscard]] Json to_json(PhysicalSize size);
[[nodiscard]] Json to_json(const Monitor& monitor);
[[nodiscard]] Json to_json(const std::optional<Monitor>& monitor);

// Each plug-in's table, beside its handlers.
[[nodiscard]] CorePlugin app_plugin();
[[nodiscard]] CorePlugin event_plugin();
[[nodiscard]] CorePlugin image_plugin();
[[nodiscard]] CorePlugin menu_plugin();
[[nodiscard]] CorePlugin path_plugin();
[[nodiscard]] CorePlugin resources_plugin();
[[nodiscard]] CorePlugin tray_plugin();
[[nodiscard]] CorePlugin webview_plugin();
[[nodiscard]] CorePlugin window_plugin();

}  // namespace kehys::core
