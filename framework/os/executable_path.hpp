#pragma once
#include <string>

namespace ostrel::fw::os {

// The path of the executable file this process was started from, read once and kept: after an update
// has renamed a new file over it, the kernel's own link names the replaced file, not the path.
// The first call should come early at start. Throws SystemError when the path cannot be read.
const std::string& installed_executable_path();

}  // namespace ostrel::fw::os
