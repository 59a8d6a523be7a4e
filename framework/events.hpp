#pragma once
// Page listeners of host events. An emit reaches the listeners registered at that moment only;
// emit_or_hold keeps a payload that nobody hears for the first listener that registers. Not thread-safe:
// the application keeps its hub on the main thread.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"

namespace ostrel::fw {

struct Delivery {
  std::string window;  // the page that listens
  int handler;         // its callback id
  Json message;        // {"event", "id", "payload"}
};

class EventHub {
 public:
  // Registers a listener and answers its id; `held` receives payloads that were waiting for it.
  int listen(const std::string& window, const std::string& event, int handler, std::vector<Delivery>* held = nullptr);
  void unlisten(std::string_view event, int id);
  void forget_window(std::string_view window);  // its page was replaced
  std::vector<Delivery> emit(std::string_view event, const Json& payload) const;
  std::vector<Delivery> emit_to(std::string_view window, std::string_view event, const Json& payload) const;
  std::vector<Delivery> emit_or_hold(std::string_view event, const Json& payload);

 private:
  struct Listener {
    int id;
    std::string event;
    std::string window;
    int handler;
  };
  std::vector<Listener> listeners_;
  std::map<std::string, std::vector<Json>, std::less<>> held_;
  int next_ = 1;
};

}  // namespace ostrel::fw
