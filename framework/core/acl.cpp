/*
 * Decides whether a command may run for a given window, web view and origin, and hands back the
 * grants that allow it. The `Authority` constructor refuses a table holding a malformed pattern;
 * after that, `check` consults the denials for a key first and the grants second. Window labels,
 * web view labels and remote URLs all go through one glob matcher, which knows `*`, `?` and
 * classes such as [a-z]. The mutex covers the table lookups alone, not the matching that follows.
 */
#include "framework/acl.hpp"

#include <algorithm>
#include <stdexcept>

namespace ostrel::fw {

namespace {

// Index just past the `]` that closes the class opened at `open`, or npos. A `]` right after `[` or `[!`
// belongs to the class, so "[]]" and "[!]]" are classes of one character.
std::size_t class_end(std::string_view p, std::size_t open) {
  std::size_t i = open + 1;
  if (i < p.size() && p[i] == '!') ++i;
  if (i < p.size() && p[i] == ']') ++i;
  const std::size_t close = p.find(']', i);
  return close == std::string_view::npos ? close : close + 1;
}

// Needs `end` as class_end returned it. A `-` makes a range only with a character on both sides:
// in [a-c] it spans a to c, in [a-] it stands for itself. A range written backwards matches
// nothing.
bool class_matches(std::string_view p, std::size_t open, std::size_t end, unsigned char c) {
  std::size_t i = open + 1;
  const std::size_t last = end - 1;  // the closing `]`
  const bool negate = p[i] == '!';
  if (negate) ++i;
  bool hit = false;
  while (i < last) {
    const auto lo = static_cast<unsigned char>(p[i]);
    if (i + 2 < last && p[i + 1] == '-') {
      const auto hi = static_cast<unsigned char>(p[i + 2]);
      hit = hit || (lo <= c && c <= hi);
      i += 3;
    } else {
      hit = hit || lo == c;
      ++i;
    }
  }
  return hit != negate;
}

// A local grant serves local pages alone, and a grant for remote URLs never serves a local page.
bool context_matches(const GrantEntry& entry, const Origin& origin) {
  if (entry.context == ExecutionContext::Local) return origin.local;
  if (origin.local) return false;
  return std::any_of(entry.remote_urls.begin(), entry.remote_urls.end(),
                     [&](const std::string& p) { return glob_match(p, origin.remote_url); });
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label); });
}

void require_valid(const std::vector<std::string>& patterns) {
  for (const auto& p : patterns)
    if (!glob_valid(p)) throw std::invalid_argument("invalid pattern `" + p + "`");
}

void require_valid(const GrantMap& map) {
  for (const auto& [key, entries] : map)
    for (const auto& e : entries) {
      require_valid(e.windows);
      require_valid(e.webviews);
      require_valid(e.remote_urls);
    }
}

}  // namespace

bool glob_valid(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    const std::size_t end = class_end(pattern, i);
    if (end == std::string_view::npos) return false;
    // The loop's own step then lands just past the class, so a `[` inside it does not open
    // another.
    i = end - 1;
  }
  return true;
}

bool glob_match(std::string_view p, std::string_view t) {
  if (!glob_valid(p)) return false;
  constexpr auto none = std::string_view::npos;
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = none, star_t = 0;  // where to resume after the last `*`
  while (ti < t.size()) {
    if (pi < p.size()) {
      const char c = p[pi];
      if (c == '*') {
        star_p = ++pi;
        star_t = ti;
        continue;
      }
      if (c == '?') {
        ++pi, ++ti;
        continue;
      }
      if (c == '[') {
        const std::size_t end = class_end(p, pi);
        if (class_matches(p, pi, end, static_cast<unsigned char>(t[ti]))) {
          pi = end, ++ti;
          continue;
        }
      } else if (c == t[ti]) {
        ++pi, ++ti;
        continue;
      }
    }
    // On a mismatch, or with the pattern used up, the last `*` takes one more character and
    // matching resumes behind it. With a*bc on abbc, c fails against the second b, so the `*`
    // grows from nothing to b, and bc then fits the rest.
    if (star_p == none) return false;
    pi = star_p;
    ti = ++star_t;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

Authority::Authority(ResolvedTable table) : table_(std::move(table)) {
  // A pattern that cannot match anything is a build mistake; refuse it at start, not per call.
  require_valid(table_.allowed);
  require_valid(table_.denied);
}

std::optional<std::vector<GrantEntry>> Authority::check(std::string_view key, std::string_view window,
                                                        std::string_view webview,
                                                        const Origin& origin) const {
  const std::vector<GrantEntry>* denied = nullptr;
  const std::vector<GrantEntry>* allowed = nullptr;
  {
    // The table never changes after construction, so the entries can be read after the lock is released.
    std::lock_guard lock(mutex_);
    if (auto it = table_.denied.find(key); it != table_.denied.end()) denied = &it->second;
    if (auto it = table_.allowed.find(key); it != table_.allowed.end()) allowed = &it->second;
  }
  // One denial that fits the origin refuses the call whatever grants exist; its window lists are
  // not consulted.
  if (denied && std::any_of(denied->begin(), denied->end(),
                            [&](const GrantEntry& e) { return context_matches(e, origin); }))
    return std::nullopt;
  if (!allowed) return std::nullopt;
  // A matching window or web view is enough, not both. The caller never gets an empty list: no
  // match gives nullopt.
  std::vector<GrantEntry> matching;
  for (const auto& e : *allowed)
    if (context_matches(e, origin) && (any_matches(e.windows, window) || any_matches(e.webviews, webview)))
      matching.push_back(e);
  if (matching.empty()) return std::nullopt;
  return matching;
}

// The pointer leads into the table, so it must not outlive the Authority; null when `ns` has no
// scope.
const GlobalScope* Authority::global_scope(std::string_view ns) const {
  std::lock_guard lock(mutex_);
  auto it = table_.global_scopes.find(ns);
  return it == table_.global_scopes.end() ? nullptr : &it->second;
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace ostrel::fw
