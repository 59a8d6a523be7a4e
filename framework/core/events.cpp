/*
 * Keeps the list of event listeners and works out who gets an event. Nothing is sent from here:
 * the calls return `Delivery` records, in the order the listeners registered, for the caller to
 * pass on. Events emitted through `emit_or_hold` with nobody listening wait for the first listener
 * of that name.
 */
#include "framework/events.hpp"

#include <algorithm>

namespace ostrel::fw {

namespace {
Json message(std::string_view event, int id, const Json& payload) {
  return Json{{"event", std::string(event)}, {"id", id}, {"payload", payload}};
}
}  // namespace

int EventHub::listen(const std::string& window, const std::string& event, int handler, std::vector<Delivery>* held) {
  int id = next_++;
  listeners_.push_back({id, event, window, handler});
  // The first listener takes all waiting payloads, oldest first, whichever window it is in; later
  // ones get none of them. They are erased even when `held` is null.
  if (auto it = held_.find(event); it != held_.end()) {
    for (const Json& p : it->second) {
      if (held) held->push_back({window, handler, message(event, id, p)});
    }
    held_.erase(it);
  }
  return id;
}

void EventHub::unlisten(std::string_view event, int id) {
  // Both must match: an id given with another event's name removes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventHub::forget_window(std::string_view window) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == window; });
}

std::vector<Delivery> EventHub::emit(std::string_view event, const Json& payload) const {
  std::vector<Delivery> out;
  for (const Listener& l : listeners_) {
    if (l.event == event) out.push_back({l.window, l.handler, message(event, l.id, payload)});
  }
  return out;
}

std::vector<Delivery> EventHub::emit_to(std::string_view window, std::string_view event, const Json& payload) const {
  std::vector<Delivery> out;
  for (const Listener& l : listeners_) {
    if (l.event == event && l.window == window) out.push_back({l.window, l.handler, message(event, l.id, payload)});
  }
  return out;
}

std::vector<Delivery> EventHub::emit_or_hold(std::string_view event, const Json& payload) {
  std::vector<Delivery> out = emit(event, payload);
  if (out.empty()) held_[std::string(event)].push_back(payload);
  return out;
}

}  // namespace ostrel::fw
