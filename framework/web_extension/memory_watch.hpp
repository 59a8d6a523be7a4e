#pragma once
// Full collections of the page's script heap when the web process's memory grows (memory_watch.cpp).
#include <webkit2/webkit-web-extension.h>

namespace ostrel::fw::web_extension {

// Looks at the web process's memory every few seconds from now on, on the main loop.
void start_memory_watch(WebKitWebExtension* extension);

}  // namespace ostrel::fw::web_extension
