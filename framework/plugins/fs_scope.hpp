#pragma once
// The file-system plugin's path scope: which absolute paths its commands may touch. Entries are path
// patterns (a string or {"path": pattern}) that may begin with a base-folder variable ($HOME, $APPDATA…);
// `**` matches any run of characters, `*` and `?` stay within one path component. A denied entry wins over
// any allowed one, and a path that no allowed entry names is refused.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/json.hpp"

namespace ostrel::fw {

// Base folders by variable name without the "$" ("HOME", "APPDATA", …).
using ScopeVariables = std::map<std::string, std::string, std::less<>>;

// The variables for an application identifier, from the user's folders at this moment.
ScopeVariables scope_variables(const std::string& identifier);

// `path` made lexically normal: one "/" between components, "." dropped, ".." taking the component before
// it (never above "/"). Nullopt for a relative or empty path, or one holding a NUL.
std::optional<std::string> normalize_absolute_path(std::string_view path);

bool path_pattern_match(std::string_view pattern, std::string_view path);

class PathScope {
 public:
  PathScope() = default;  // empty: refuses everything
  PathScope(const GlobalScope& scope, const ScopeVariables& variables);

  // Whether the normalised absolute `path` may be used.
  bool allows(std::string_view path) const;
  bool empty() const { return allowed_.empty(); }

 private:
  std::vector<std::string> allowed_, denied_;
  bool deny_all_ = false;  // a denied entry that could not be read refuses everything
};

}  // namespace ostrel::fw
