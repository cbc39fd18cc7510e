// The fixture of every scenario: a private display, the reference service with the demo
// account, a fresh profile, and an evidence folder with the screenshots and logs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/desktop_app.hpp"
#include "e2e/reference_service.hpp"
#include "e2e/virtual_display.hpp"
#include "gtk/process.hpp"

namespace e2e {

class Journey : public ::testing::Test {
 protected:
  void SetUp() override;
  // Scenarios that need a second monitor say so.
  [[nodiscard]] virtual int monitors() const { return 1; }
  // Further command-line options of the reference service.
  [[nodiscard]] virtual std::vector<std::string> service_options() const { return {}; }
  void TearDown() override;

  // Starts the program with the scenario's profile and waits for its window; the run's name
  // labels its output files.
  [[nodiscard]] bool start_app(const std::string& run);
  // From the login view: types the credentials with the keyboard and submits.
  void submit_login(const std::string& email, const std::string& password);
  // Waits for the hand-off to land on the dashboard: the callback, then "/dashboard?desktop=1".
  void expect_dashboard_after(std::size_t from);
  // Starts the program, signs in with the demo account and waits for the dashboard's links to
  // other sites (the service's --link-elsewhere options); then follows the nth of them.
  void sign_in_until_elsewhere_link(const std::string& run);
  void follow_elsewhere_link(int nth = 1);
  void screenshot(const std::string& name);

  TempDir temp_;
  std::filesystem::path profile_, evidence_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<ReferenceService> service_;
  std::unique_ptr<DesktopApp> app_;
};

}  // namespace e2e
