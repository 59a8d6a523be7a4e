#pragma once
// The user's base folders as the XDG rules give them, read from the environment at each call so a test
// (or a later change of $HOME) is seen; GLib's own getters cache the first answer.
#include <string>

namespace ostrel::fw {

std::string user_home_dir();         // $HOME, else the password database's entry
std::string user_data_dir();         // $XDG_DATA_HOME when absolute, else ~/.local/share
std::string user_config_dir();       // $XDG_CONFIG_HOME when absolute, else ~/.config
std::string user_cache_dir();        // $XDG_CACHE_HOME when absolute, else ~/.cache
std::string temp_dir();              // $TMPDIR when absolute, else /tmp

}  // namespace ostrel::fw
