#pragma once
// How a path text splits into prefix, root and components, for the commands that name and climb paths.
// The POSIX rules serve at run time; the Windows rules (both separators, drive and share prefixes) are
// kept beside them for a Windows build and tested the same way.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class PathStyle { posix, windows };

inline constexpr PathStyle native_path_style = PathStyle::posix;

// The last component when it is a name: nothing for an empty path, a bare prefix or root, a lone "."
// or a path that ends in "..". Trailing separators and "." components do not count.
std::optional<std::string> file_name_of(std::string_view path, PathStyle style = native_path_style);

// The path without its last component and the separators before it (the root's own stays): nothing
// when there is no component to remove or nothing is left. ".." is a component like any other, never resolved.
std::optional<std::string> parent_of(std::string_view path, PathStyle style = native_path_style);

// The path of an entry named `name` in the folder `folder` as the user gave it.
std::string join_entry_path(std::string_view folder, std::string_view name, PathStyle style = native_path_style);

}  // namespace ostrel
