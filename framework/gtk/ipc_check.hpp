#pragma once
// Who may use the IPC endpoint: checked before any command is looked at.
#include <optional>
#include <string>

namespace ostrel::fw::gtk {

struct IpcCaller {
  std::string method;
  std::string key;          // the Ostrel-Invoke-Key header as sent
  bool from_main_view = false;
  std::string view_uri;     // the calling web view's current address
};

// nullopt: accepted; otherwise the reason for the refusal.
std::optional<std::string> refuse_ipc_caller(const IpcCaller& caller, const std::string& invoke_key,
                                             const std::string& page_origin);
// The same checks but the method: for the byte bridge's messages, which have none.
std::optional<std::string> refuse_page_caller(const IpcCaller& caller, const std::string& invoke_key,
                                             const std::string& page_origin);

}  // namespace ostrel::fw::gtk
