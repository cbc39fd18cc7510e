// Permission manifests: named permissions that allow or deny commands, named sets of them, and
// the ordered map of every manifest an application carries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/json/json.hpp"

namespace kehys {

// The key of the application's own manifest; its commands keep their bare names.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<Json>> allowed_scope;
  std::optional<std::vector<Json>> denied_scope;
  std::optional<std::vector<std::uint8_t>> codes;
  std::uint64_t number = 0;  // zero: absent
};

// Members name a permission or set of the same manifest by bare identifier, or a set of another
// manifest as "<manifest key>:<set identifier>".
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

template <typename T>
using OrderedMap = std::map<std::string, T, std::less<>>;  // byte order of the keys

struct Manifest {
  std::optional<PermissionSet> default_set;
  OrderedMap<Permission> permissions;
  OrderedMap<PermissionSet> sets;
  std::optional<Json> json;
};

using ManifestMap = OrderedMap<Manifest>;

}  // namespace kehys
