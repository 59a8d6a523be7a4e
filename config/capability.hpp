#pragma once
// The compiled-in capability of window `main`, the permission manifests it is expanded against, and the
// resolution of the two into the table that the access check consults.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.hpp"
#include "framework/json.hpp"

namespace ostrel {

struct Permission {
  std::string identifier;  // name within its namespace: "allow-close"
  std::vector<std::string> commands_allow, commands_deny;
  std::optional<std::vector<fw::Json>> scope_allow, scope_deny;
};

struct PermissionSet {
  std::string identifier;
  // Names within the set's namespace, or full identifiers ("core:window:default") of another namespace's.
  std::vector<std::string> permissions;
};

struct Manifest {
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

using Manifests = std::map<std::string, Manifest>;  // by namespace: "core:window", "fs"

struct Capability {
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns
  bool local = true;                  // granted to the embedded page
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;  // identifiers: "core:default", "dialog:allow-open"
};

// The manifests as far as our capability's expansion needs them (see capability.cpp).
Manifests permission_manifests();
Capability main_capability();

// Expands every permission identifier (sets recursively), one grant entry per permission reached for each
// command it names, scopes of command-less permissions into their namespace's global scope. Throws
// std::invalid_argument for an identifier the manifests do not hold, a set that contains itself, or a
// permission that names commands and carries a scope.
fw::ResolvedTable resolve_capability(const Capability& capability, const Manifests& manifests);
fw::ResolvedTable resolve_capability();  // main_capability() against permission_manifests()

// The authority for the application context; built once at start.
std::shared_ptr<const fw::Authority> build_authority();

}  // namespace ostrel
