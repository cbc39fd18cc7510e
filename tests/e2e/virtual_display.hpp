// A private X display per scenario, so that no other suite's window can take the keyboard
// focus while a scenario types: Xvfb with one monitor, or Xorg's dummy driver with two.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gtk/process.hpp"

namespace e2e {

class VirtualDisplay {
 public:
  // One 1920x1080 monitor, or two side by side (the second at x 1920). Points DISPLAY of
  // this process, and so of every program it starts, at the new display.
  VirtualDisplay(const std::filesystem::path& folder, int monitors = 1);
  [[nodiscard]] bool ready() const { return !name_.empty(); }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  bool start(std::vector<std::string> argv, const std::filesystem::path& folder);

  std::unique_ptr<Background> server_;
  std::string name_;
};

}  // namespace e2e
