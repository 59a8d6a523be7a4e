/*
 * Splits a path text into prefix, root and components, and answers name, parent and join questions
 * without touching the file system. One left-to-right scan records components as byte offsets into
 * the given text; the name and parent functions rerun it on each call and copy their answer out of
 * that text, so its separators stay as written. Joining works on the raw strings instead and
 * normalises nothing.
 */
#include "src/lib/path_rules.hpp"

#include <vector>

namespace ostrel {

namespace {

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_drive_prefix(std::string_view path) { return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':'; }

// Length of a Windows prefix: "C:" or "\\server\share" (server and share non-empty).
std::size_t windows_prefix_length(std::string_view path) {
  if (is_drive_prefix(path)) return 2;
  if (!path.starts_with("\\\\")) return 0;
  auto part_end = [&](std::size_t from) {
    std::size_t i = from;
    while (i < path.size() && !is_separator(path[i], PathStyle::windows)) ++i;
    return i;
  };
  std::size_t server_end = part_end(2);
  // A lone "\\server" or an empty server is no prefix; parse then takes the first backslash as an
  // ordinary root.
  if (server_end == 2 || server_end == path.size()) return 0;
  std::size_t share_end = part_end(server_end + 1);
  if (share_end == server_end + 1) return 0;
  return share_end;
}

enum class Kind { current, parent, name };

struct Component {
  std::size_t begin;
  std::size_t end;
  Kind kind;
};

struct Parsed {
  std::size_t root_end = 0;  // end of prefix and root, 0 when neither
  std::vector<Component> components;
};

Parsed parse(std::string_view path, PathStyle style) {
  Parsed p;
  std::size_t prefix_end = style == PathStyle::windows ? windows_prefix_length(path) : 0;
  // A drive prefix is exactly 2 long and the shortest share prefix, "\\a\b", is 5, so the length
  // tells them apart.
  bool unc = prefix_end > 2;
  bool has_root = prefix_end < path.size() && is_separator(path[prefix_end], style);
  p.root_end = prefix_end + (has_root ? 1 : 0);
  // Widened after root_end is set, so a share without a trailing separator does not count a byte
  // that is not there.
  has_root = has_root || unc;  // a share is always rooted
  std::size_t i = p.root_end;
  while (i < path.size()) {
    if (is_separator(path[i], style)) {
      ++i;
      continue;
    }
    std::size_t begin = i;
    while (i < path.size() && !is_separator(path[i], style)) ++i;
    std::string_view text = path.substr(begin, i - begin);
    if (text == ".") {
      // Only a leading "." of a relative path is a component ("./a" stays relative to here).
      if (begin == p.root_end && !has_root) p.components.push_back({begin, i, Kind::current});
      continue;
    }
    p.components.push_back({begin, i, text == ".." ? Kind::parent : Kind::name});
  }
  return p;
}

}  // namespace

std::optional<std::string> file_name_of(std::string_view path, PathStyle style) {
  Parsed p = parse(path, style);
  if (p.components.empty() || p.components.back().kind != Kind::name) return std::nullopt;
  const Component& last = p.components.back();
  return std::string(path.substr(last.begin, last.end - last.begin));
}

std::optional<std::string> parent_of(std::string_view path, PathStyle style) {
  Parsed p = parse(path, style);
  if (p.components.empty()) return std::nullopt;
  // Cutting at the previous component's end also drops repeated separators: "/a//b/" gives "/a",
  // "/a" gives "/", and "a" leaves nothing.
  std::size_t end = p.components.size() >= 2 ? p.components[p.components.size() - 2].end : p.root_end;
  if (end == 0) return std::nullopt;
  return std::string(path.substr(0, end));
}

std::string join_entry_path(std::string_view folder, std::string_view name, PathStyle style) {
  std::string joined(folder);
  bool ends_in_separator = !folder.empty() && is_separator(folder.back(), style);
  // "C:" and "x" must give "C:x", relative to the drive's current directory; a backslash between
  // them would name the drive's root.
  bool bare_drive = style == PathStyle::windows && folder.size() == 2 && is_drive_prefix(folder);
  if (!ends_in_separator && !bare_drive) joined += style == PathStyle::windows ? '\\' : '/';
  joined += name;
  return joined;
}

}  // namespace ostrel
