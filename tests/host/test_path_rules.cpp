// How paths are named and climbed, by both rule sets.
#include "src/lib/path_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel {
namespace {

// Runs tables of paths through file_name_of, parent_of and join_entry_path. The rule set is passed
// as an argument, so Windows and POSIX behaviour are both checked on whatever system runs the
// tests. check_names and check_parents walk the tables for the first two functions, and the join
// test carries the style in each row. An empty optional as the expected name means that the path
// has none, as with a root, an empty path, "." or one ending in "..".
struct NameCase {
  std::string path;
  std::optional<std::string> name;
};

struct ParentCase {
  std::string path;
  std::string answer;  // what get_parent_dir answers: the parent, or the path itself
};

void check_names(PathStyle style, const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_name_of(c.path, style), c.name);
  }
}

// parent_of may give no value, and the path itself then stands in, as a page asking for the parent
// would see it. A root such as "/" thus answers "/", and climbing stops there instead of failing.
void check_parents(PathStyle style, const std::vector<ParentCase>& cases) {
  for (const ParentCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_of(c.path, style).value_or(c.path), c.answer);
  }
}

TEST(PathRules, WindowsFileNames) {
  check_names(PathStyle::windows, {
                                      {R"(C:\Docs\a.pdf)", "a.pdf"},
                                      {R"(C:\Docs\)", "Docs"},
                                      {R"(C:/Docs/./a.pdf)", "a.pdf"},
                                      {R"(C:\Docs\.)", "Docs"},
                                      {R"(C:\)", std::nullopt},
                                      {R"(C:)", std::nullopt},
                                      {"", std::nullopt},
                                      {".", std::nullopt},
                                      {R"(C:\Docs\..)", std::nullopt},
                                      {R"(C:a.pdf)", "a.pdf"},
                                      {"report.pdf", "report.pdf"},
                                      {R"(\\server\share\a.pdf)", "a.pdf"},
                                      {R"(\\server\share)", std::nullopt},
                                      {R"(\\server\share\)", std::nullopt},
                                  });
}

// The last name is cut off together with the separators and "." just before it, and the rest stays
// as written, forward slashes included. ".." is not resolved: `C:\a\..\b` gives `C:\a\..`. The
// parent of `C:\Users` keeps its backslash, because a bare `C:` means the drive's current folder.
TEST(PathRules, WindowsParents) {
  check_parents(PathStyle::windows, {
                                        {R"(C:\Users\Bob)", R"(C:\Users)"},
                                        {R"(C:\Users\Bob\)", R"(C:\Users)"},
                                        {R"(C:\Users)", R"(C:\)"},
                                        {R"(C:\)", R"(C:\)"},
                                        {"report.pdf", "report.pdf"},
                                        {"", ""},
                                        {R"(C:/Users/./Bob)", R"(C:/Users)"},
                                        {R"(C:\Users\\Bob)", R"(C:\Users)"},
                                        {R"(C:\a\..\b)", R"(C:\a\..)"},
                                        {R"(C:a)", "C:"},
                                        {R"(.\a)", "."},
                                        {R"(\\server\share\docs)", R"(\\server\share\)"},
                                        {R"(\\server\share)", R"(\\server\share)"},
                                    });
}

TEST(PathRules, PosixFileNames) {
  check_names(PathStyle::posix, {
                                    {"/home/bob/a.pdf", "a.pdf"},
                                    {"/home/bob/", "bob"},
                                    {"/home/./a.pdf", "a.pdf"},
                                    {"/", std::nullopt},
                                    {"//", std::nullopt},
                                    {"", std::nullopt},
                                    {".", std::nullopt},
                                    {"a/..", std::nullopt},
                                    {"./a.pdf", "a.pdf"},
                                    {"report.pdf", "report.pdf"},
                                    // A backslash and a colon are name characters here.
                                    {R"(C:\Docs\a.pdf)", R"(C:\Docs\a.pdf)"},
                                });
}

// A "." goes only when it touches the cut: "a/./b/c" keeps the inner one and gives "a/./b".
// Repeated slashes before the name go too, down to a single "/" at the root. The Windows path
// holds no separator under these rules, so it answers itself.
TEST(PathRules, PosixParents) {
  check_parents(PathStyle::posix, {
                                      {"/home/bob", "/home"},
                                      {"/home/bob/", "/home"},
                                      {"/home//bob", "/home"},
                                      {"/home", "/"},
                                      {"//home", "/"},
                                      {"/", "/"},
                                      {"report.pdf", "report.pdf"},
                                      {"", ""},
                                      {"./a", "."},
                                      {"a/b/../c", "a/b/.."},
                                      {"a/./b/c", "a/./b"},
                                      {R"(C:\Users\Bob)", R"(C:\Users\Bob)"},
                                  });
}

// A separator is added only where the folder does not already end in one, so "/" and "mnt" give
// "/mnt", not "//mnt". POSIX sees the backslash in `C:\` as part of a name and still adds its
// slash. Under Windows rules a bare `C:` gets none, since `C:\a.pdf` could be a different file
// from `C:a.pdf`.
TEST(PathRules, EntryPathsJoinWithOneSeparator) {
  struct Case {
    PathStyle style;
    std::string folder, name, path;
  };
  for (const Case& c : std::vector<Case>{
           {PathStyle::posix, "/home/bob", "a.pdf", "/home/bob/a.pdf"},
           {PathStyle::posix, "/home/bob/", "a.pdf", "/home/bob/a.pdf"},
           {PathStyle::posix, "/", "mnt", "/mnt"},
           {PathStyle::posix, R"(C:\)", "a", R"(C:\/a)"},
           {PathStyle::windows, R"(C:\Docs)", "a.pdf", R"(C:\Docs\a.pdf)"},
           {PathStyle::windows, R"(C:\)", "Docs", R"(C:\Docs)"},
           {PathStyle::windows, "C:/Docs/", "a.pdf", "C:/Docs/a.pdf"},
           {PathStyle::windows, "C:", "a.pdf", "C:a.pdf"},
       }) {
    SCOPED_TRACE(c.folder + " + " + c.name);
    EXPECT_EQ(join_entry_path(c.folder, c.name, c.style), c.path);
  }
}

}  // namespace
}  // namespace ostrel
