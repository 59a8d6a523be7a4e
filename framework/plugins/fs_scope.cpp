/*
 * Decides which absolute paths fall inside a set of allowed and denied patterns. A PathScope
 * expands and normalises its patterns once, when it is built, and allows then compares text alone,
 * without touching the file system. Patterns and paths must have the same normal form, so the
 * caller passes a path through normalize_absolute_path first. An entry that cannot be read leads
 * towards refusal, whichever list it stands in.
 */
#include "framework/plugins/fs_scope.hpp"

#include <algorithm>

#include "framework/plugins/user_dirs.hpp"

namespace ostrel::fw {

ScopeVariables scope_variables(const std::string& identifier) {
  const std::string data = user_data_dir(), config = user_config_dir(), cache = user_cache_dir();
  return {
      {"HOME", user_home_dir()},
      {"DATA", data},
      {"LOCALDATA", data},
      {"CONFIG", config},
      {"CACHE", cache},
      {"TEMP", temp_dir()},
      {"APPDATA", data + "/" + identifier},
      {"APPLOCALDATA", data + "/" + identifier},
      {"APPCONFIG", config + "/" + identifier},
      {"APPCACHE", cache + "/" + identifier},
      {"APPLOG", data + "/" + identifier + "/logs"},
  };
}

// Splits at "/" and keeps the components as a stack of views into `path`. "/a/./b//../c" pushes a
// and b, ".." pops b, and c follows, giving "/a/c".
std::optional<std::string> normalize_absolute_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  // "/" and "/.." leave no components, so the root is put back here.
  return out.empty() ? std::string("/") : out;
}

bool path_pattern_match(std::string_view pattern, std::string_view path) {
  // Dynamic programming over the pattern: reach[i] tells whether the path's first i characters can be
  // matched by the pattern read so far. Linear in the path per pattern element, no back-tracking.
  std::vector<char> reach(path.size() + 1, 0), next(path.size() + 1, 0);
  reach[0] = 1;
  std::size_t p = 0;
  while (p < pattern.size()) {
    std::fill(next.begin(), next.end(), 0);
    if (pattern[p] == '*') {
      // Two or more adjacent stars count as one crossing star; the whole run is consumed as a
      // single element.
      bool crosses = p + 1 < pattern.size() && pattern[p + 1] == '*';
      while (p < pattern.size() && pattern[p] == '*') ++p;
      // A star takes any run; a single one stops at "/".
      for (std::size_t i = 0; i <= path.size(); ++i) {
        if (reach[i]) next[i] = 1;
        else if (i > 0 && next[i - 1] && (crosses || path[i - 1] != '/')) next[i] = 1;
      }
    } else {
      const char c = pattern[p++];
      for (std::size_t i = 0; i < path.size(); ++i) {
        if (reach[i] && (c == '?' ? path[i] != '/' : c == path[i])) next[i + 1] = 1;
      }
    }
    reach.swap(next);
  }
  return reach[path.size()] != 0;
}

namespace {

// The entry's pattern with its variable expanded and normalised; nullopt when it cannot be read.
std::optional<std::string> entry_pattern(const Json& entry, const ScopeVariables& variables) {
  std::string raw;
  if (entry.is_string()) {
    raw = entry.get<std::string>();
  } else if (entry.is_object() && entry.contains("path") && entry["path"].is_string()) {
    raw = entry["path"].get<std::string>();
  } else {
    return std::nullopt;
  }
  if (!raw.empty() && raw.front() == '$') {
    std::size_t end = raw.find('/');
    std::string_view name = std::string_view(raw).substr(1, end == std::string::npos ? std::string::npos : end - 1);
    auto it = variables.find(name);
    // An empty base folder would turn "$HOME/x" into "/x", a pattern at the root, so the entry
    // counts as unreadable.
    if (it == variables.end() || it->second.empty()) return std::nullopt;
    raw = it->second + (end == std::string::npos ? std::string() : raw.substr(end));
  }
  return normalize_absolute_path(raw);
}

}  // namespace

PathScope::PathScope(const GlobalScope& scope, const ScopeVariables& variables) {
  for (const Json& e : scope.allowed) {
    // Dropping an unreadable allowed entry can only narrow the scope.
    if (auto p = entry_pattern(e, variables)) allowed_.push_back(std::move(*p));
  }
  for (const Json& e : scope.denied) {
    if (auto p = entry_pattern(e, variables)) {
      denied_.push_back(std::move(*p));
    } else {
      deny_all_ = true;
    }
  }
}

bool PathScope::allows(std::string_view path) const {
  if (deny_all_) return false;
  for (const std::string& d : denied_) {
    if (path_pattern_match(d, path)) return false;
  }
  for (const std::string& a : allowed_) {
    if (path_pattern_match(a, path)) return true;
  }
  return false;
}

}  // namespace ostrel::fw
