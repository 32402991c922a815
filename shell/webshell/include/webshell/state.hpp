// Managed values: one per type, registered before the run loop starts, looked up by type.
// Registering a type twice or reading one never registered is a programming error: the
// process stops with a message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace webshell {

class StateRegistry {
 public:
  template <class T, class... Args>
  void manage(Args&&... args) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) fatal("a value of this type is already managed", typeid(T).name());
    it->second = std::make_shared<T>(std::forward<Args>(args)...);
  }

  template <class T>
  T& get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) fatal("no managed value of this type", typeid(T).name());
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  bool has() const {
    return values_.contains(std::type_index(typeid(T)));
  }

 private:
  [[noreturn]] static void fatal(const char* what, const char* type) {
    std::fprintf(stderr, "webshell: %s: %s\n", what, type);
    std::abort();
  }
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace webshell
