#include "e2e/virtual_display.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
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
  if (monitors < 2) {
    // -noreset: otherwise the server resets when its last client leaves, and a program started
    // just then cannot open the display.
    start({"Xvfb", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, folder);
    return;
  }
  const auto config = folder / "xorg.conf";
  std::ofstream(config) << kDummyConfig;
  const std::string xorg =
      std::filesystem::exists("/usr/lib/xorg/Xorg") ? "/usr/lib/xorg/Xorg" : "Xorg";
  if (!start({xorg, "-config", config.string(), "-noreset", "-nolisten", "tcp", "-logfile",
              (folder / "xorg.log").string()},
             folder))
    return;
  shell(
      "xrandr --addmode DUMMY1 1920x1080 2>&1; "
      "xrandr --output DUMMY1 --mode 1920x1080 --pos 1920x0 2>&1");
  if (shell("xrandr --listmonitors").find("Monitors: 2") == std::string::npos) name_.clear();
}

// A display number chosen at random from a wide range, not the lowest free one that
// -displayfd would pick: a server of another suite that is just shutting down may still unlink
// its socket, and with the lowest free number that socket would be ours.
bool VirtualDisplay::start(std::vector<std::string> argv, const std::filesystem::path& folder) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int number = 200 + static_cast<int>(random() % 3000);
    if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    auto args = argv;
    args.insert(args.begin() + 1, ":" + std::to_string(number));
    server_ = std::make_unique<Background>(args, folder / "display.out", folder / "display.err");
    const std::string name = ":" + std::to_string(number);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && server_->running()) {
      if (shell("xdpyinfo -display " + name + " >/dev/null 2>&1 && echo up") == "up\n") {
        name_ = name;
        setenv("DISPLAY", name_.c_str(), 1);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return false;
}

}  // namespace e2e
