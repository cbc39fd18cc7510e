#include "e2e/virtual_display.hpp"

#include <cstdlib>
#include <fstream>
#include <thread>

namespace e2e {

namespace {

// A 3840x1080 desktop on which xrandr turns on a second 1920x1080 output beside the first.
constexpr const char* kDummyConfig = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
    Modes "1920x1080"
  EndSubSection
EndSection
)";

}  // namespace

VirtualDisplay::VirtualDisplay(const std::filesystem::path& folder, int monitors) {
  // -displayfd 1: the server picks a free display and writes its number to standard output.
  if (monitors < 2) {
    start({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, folder);
    return;
  }
  const auto config = folder / "xorg.conf";
  std::ofstream(config) << kDummyConfig;
  const std::string xorg =
      std::filesystem::exists("/usr/lib/xorg/Xorg") ? "/usr/lib/xorg/Xorg" : "Xorg";
  if (!start({xorg, "-config", config.string(), "-noreset", "-nolisten", "tcp", "-logfile",
              (folder / "xorg.log").string(), "-displayfd", "1"},
             folder))
    return;
  shell(
      "xrandr --addmode DUMMY1 1920x1080 2>&1; "
      "xrandr --output DUMMY1 --mode 1920x1080 --pos 1920x0 2>&1");
  if (shell("xrandr --listmonitors").find("Monitors: 2") == std::string::npos) name_.clear();
}

bool VirtualDisplay::start(const std::vector<std::string>& argv,
                           const std::filesystem::path& folder) {
  const auto number_file = folder / "display.number";
  server_ = std::make_unique<Background>(argv, number_file, folder / "display.err");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && server_->running()) {
    auto text = read_file(number_file);
    if (!text.empty() && text.back() == '\n') {
      name_ = ":" + text.substr(0, text.size() - 1);
      setenv("DISPLAY", name_.c_str(), 1);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace e2e
