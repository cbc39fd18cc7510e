// An authority that lets every call through, for test applications whose refusals under test
// are the commands' own or the bridge's, not the permission table's.
#pragma once

#include <string_view>

#include "kehys/access/access.hpp"

namespace test_support {

class AllowAll final : public kehys::PermissionAuthority {
 public:
  bool allows(std::string_view, std::string_view, std::string_view,
              const kehys::CallOrigin&) const override {
    return true;
  }
};

}  // namespace test_support
