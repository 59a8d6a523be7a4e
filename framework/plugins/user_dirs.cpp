/*
 * Resolves each base folder from an absolute path in the environment, else from a fixed fallback,
 * with the password database behind HOME.
 */
#include "framework/plugins/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ostrel::fw {

namespace {

// Unset, empty and relative values all give an empty string, which callers take as not set.
std::string absolute_env(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}

// `fallback` needs its leading slash, being appended directly: home "/home/u" and "/.cache" give
// "/home/u/.cache".
std::string under_home(const char* env, const char* fallback) {
  std::string v = absolute_env(env);
  return v.empty() ? user_home_dir() + fallback : v;
}

}  // namespace

std::string user_home_dir() {
  if (std::string home = absolute_env("HOME"); !home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // No matching entry also returns 0, with `found` null; `pw_dir` points into `buf`, so it is
  // copied out here.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::string user_data_dir() { return under_home("XDG_DATA_HOME", "/.local/share"); }
std::string user_config_dir() { return under_home("XDG_CONFIG_HOME", "/.config"); }
std::string user_cache_dir() { return under_home("XDG_CACHE_HOME", "/.cache"); }

std::string temp_dir() {
  std::string v = absolute_env("TMPDIR");
  return v.empty() ? "/tmp" : v;
}

}  // namespace ostrel::fw
