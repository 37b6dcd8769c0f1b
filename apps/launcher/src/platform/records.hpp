// The shared records of the application, one per type, registered before the event loop
// starts and never removed or destroyed. Reads need no lock: nothing is registered once
// commands can run.
#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "platform/exit.hpp"

namespace corvale::platform {

class Records {
 public:
  // Registering a second record of one type is a programming error and fatal.
  template <class T>
  T& manage(std::shared_ptr<T> record) {
    T& ref = *record;
    if (!records_.emplace(std::type_index(typeid(T)), std::move(record)).second) {
      fatal("a shared record of this type is already registered");
    }
    return ref;
  }

  template <class T>
  T* find() const {
    auto it = records_.find(std::type_index(typeid(T)));
    return it == records_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // A record every caller relies on; its absence is a programming error and fatal.
  template <class T>
  T& get() const {
    if (T* r = find<T>()) return *r;
    fatal("a shared record was used before it was registered");
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace corvale::platform
