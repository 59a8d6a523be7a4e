/*
 * Runs a chain of checks on a caller, stopping at the first that fails and returning its text.
 */
#include "framework/gtk/ipc_check.hpp"

#include <sodium.h>

namespace ostrel::fw::gtk {

std::optional<std::string> refuse_ipc_caller(const IpcCaller& caller, const std::string& invoke_key,
                                             const std::string& page_origin) {
  if (caller.method != "POST") return "IPC requests must use POST";
  return refuse_page_caller(caller, invoke_key, page_origin);
}

std::optional<std::string> refuse_page_caller(const IpcCaller& caller, const std::string& invoke_key,
                                              const std::string& page_origin) {
  // The sizes must match first, since sodium_memcmp reads invoke_key.size() bytes from both
  // buffers.
  if (caller.key.size() != invoke_key.size() ||
      sodium_memcmp(caller.key.data(), invoke_key.data(), invoke_key.size()) != 0) {
    return "IPC request refused: invalid invoke key";
  }
  if (!caller.from_main_view) return "IPC request refused: not the main window's page";
  if (!(caller.view_uri == page_origin || caller.view_uri.starts_with(page_origin + "/"))) {
    return "IPC request refused: page is not on the local origin";
  }
  return std::nullopt;
}

}  // namespace ostrel::fw::gtk
