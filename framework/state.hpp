#pragma once
// Managed state: one value per type, looked up by its type. Values are registered while the application
// is assembled, before the event loop runs; lookups may come from any thread after that (the registry
// then no longer changes), but a value guards itself if it is shared between threads.
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace ostrel::fw {

std::string demangle(const char* mangled);

class StateRegistry {
 public:
  // Fails with "state for type '<T>' is already being managed" on a second value of the same type.
  template <typename T, typename... Args>
  void manage(Args&&... args) {
    auto key = std::type_index(typeid(T));
    if (values_.count(key)) {
      throw std::logic_error("state for type '" + demangle(typeid(T).name()) + "' is already being managed");
    }
    values_.emplace(key, std::make_shared<T>(std::forward<Args>(args)...));
  }

  template <typename T>
  T* try_get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <typename T>
  T& get() const {
    if (T* v = try_get<T>()) return *v;
    throw std::logic_error("no " + demangle(typeid(T).name()) + " is managed: register one with Builder::manage first");
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace ostrel::fw
