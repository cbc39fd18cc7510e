/*
 * Turns the program's arguments into a CommandLine, or into a one-line message saying what is
 * wrong with them. parse_command_line() walks the arguments once, left to right, and stops at the
 * first one it cannot accept; options that are not given keep the defaults of CommandLine. Numbers
 * pass the range check in parse_number() before they are narrowed to a port or turned into
 * seconds.
 */
#include "command_line.h"

#include <charconv>

#include "validation.h"

namespace peltovarine::account_service {

namespace {

// The whole text has to be one decimal number: from_chars must succeed and stop at the very end,
// so "80x", " 80" and an empty text give nullopt, as does a value outside min..max or too large
// for a long.
std::optional<long> parse_number(std::string_view text, long min, long max) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> inline_value;
    // The first '=' splits, so a value may hold more of them: "--log=a=b" gives the name "--log"
    // and the value "a=b".
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Called only by options that take a value. Advancing i here keeps the loop from reading the
    // value as an option. The next argument is taken whatever it looks like, so "--log --help"
    // names a log file "--help".
    auto value = [&]() -> std::expected<std::string_view, std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return std::unexpected(std::string(name) + " needs a value");
      return args[++i];
    };

    if (name == "--help" || name == "-h") {
      line.help = true;
    } else if (name == "--test-control") {
      line.test_control = true;
    } else if (name == "--port") {
      const auto text = value();
      if (!text) return std::unexpected(text.error());
      const auto port = parse_number(*text, 0, 65535);
      if (!port) return std::unexpected("--port must be a number from 0 to 65535");
      line.port = static_cast<int>(*port);
    } else if (name == "--handoff-ttl") {
      const auto text = value();
      if (!text) return std::unexpected(text.error());
      const auto seconds = parse_number(*text, 1, 86400);
      if (!seconds) return std::unexpected("--handoff-ttl must be seconds from 1 to 86400");
      line.handoff_ttl = std::chrono::seconds(*seconds);
    } else if (name == "--log") {
      const auto text = value();
      if (!text) return std::unexpected(text.error());
      if (text->empty()) return std::unexpected("--log needs a file name");
      line.log_path = *text;
    } else if (name == "--link-elsewhere") {
      const auto text = value();
      if (!text) return std::unexpected(text.error());
      if (!text->starts_with("http://") && !text->starts_with("https://")) {
        return std::unexpected("--link-elsewhere needs an http:// or https:// address");
      }
      // Appends where the other options overwrite: a repeated --port keeps the last number, while
      // repeated addresses are all kept in order.
      line.links_elsewhere.emplace_back(*text);
    } else if (name == "--demo-account") {
      const auto text = value();
      if (!text) return std::unexpected(text.error());
      // The first colon splits, so the password may contain colons but the e-mail may not:
      // "EMAIL:x:y" gives the password "x:y". An empty password is refused.
      const auto colon = text->find(':');
      if (colon == std::string_view::npos || colon + 1 == text->size() ||
          !is_valid_email(text->substr(0, colon))) {
        return std::unexpected("--demo-account must be EMAIL:PASSWORD");
      }
      line.demo_account =
          DemoAccount{std::string(text->substr(0, colon)), std::string(text->substr(colon + 1))};
    } else {
      // Quotes args[i] rather than name, so that the message also shows an "=value" part.
      return std::unexpected("unknown option " + std::string(args[i]));
    }
  }
  return line;
}

std::string usage_text() {
  return "Usage: peltovarine-account-service [options]\n"
         "  --port N                    listen on 127.0.0.1:N (default 8765; 0 picks a free port)\n"
         "  --demo-account EMAIL:PASS   create this account at start\n"
         "  --log FILE                  append a JSON line per request (passwords replaced)\n"
         "  --handoff-ttl SECONDS       lifetime of a sign-in hand-off address (default 120)\n"
         "  --link-elsewhere URL        add a link to URL on the dashboard pages (repeatable)\n"
         "  --test-control              enable POST /__test/control {\"down\":bool,"
         "\"delay_ms\":N}\n";
}

}  // namespace peltovarine::account_service
