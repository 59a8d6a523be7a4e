#pragma once
// Access authority for framework and plugin commands: the resolved capability table and its check.
// Built once with the context; read-only after that, so any thread may check.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/json.hpp"

namespace ostrel::fw {

enum class ExecutionContext { Local, Remote };

struct GrantEntry {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;      // window label patterns
  std::vector<std::string> webviews;     // web view label patterns
  std::optional<std::string> scope;      // scope reference (none here)
  std::vector<std::string> remote_urls;  // URL patterns a remote page must match (remote context only)

  friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

struct GlobalScope {
  std::vector<Json> allowed, denied;

  friend bool operator==(const GlobalScope&, const GlobalScope&) = default;
};

// std::less<> so a check looks a key up without copying it; std::string's order is byte order.
using GrantMap = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct ResolvedTable {
  GrantMap allowed;  // ordered by key bytes
  GrantMap denied;
  std::map<std::string, GlobalScope, std::less<>> global_scopes;  // by namespace

  friend bool operator==(const ResolvedTable&, const ResolvedTable&) = default;
};

struct Origin {
  bool local = true;
  std::string remote_url;  // when not local
};

class Authority {
 public:
  // Throws std::invalid_argument when a label or URL pattern of the table does not parse.
  explicit Authority(ResolvedTable table);
  // Matching grant entries, or nullopt: refused.
  std::optional<std::vector<GrantEntry>> check(std::string_view key, std::string_view window,
                                               std::string_view webview, const Origin& origin) const;
  const ResolvedTable& table() const { return table_; }
  const GlobalScope* global_scope(std::string_view ns) const;  // nullptr when the namespace has none

 private:
  ResolvedTable table_;
  mutable std::mutex mutex_;
};

// Label and URL patterns: `*` any run of characters, `?` one character, `[abc]`, `[a-z]`, `[!abc]` one
// character of (or not of) a class. Matching is by bytes and covers the whole text.
bool glob_valid(std::string_view pattern);
bool glob_match(std::string_view pattern, std::string_view text);  // false for a pattern that does not parse

std::string not_allowed_text(std::string_view key);  // "Command {} not allowed by ACL"
std::string not_found_text(std::string_view name);   // "Command {} not found"

}  // namespace ostrel::fw
