// The application state every command body works on: built once at start-up by
// AppState::create and never rebuilt. It grows with the commands that use it: the roster
// source, the located Steam folders, the query options, the query semaphore and the roster
// cache belong here.
#pragma once

#include <memory>

namespace corvale::commands {

struct AppState {
  // Builds the state; cannot fail.
  static std::shared_ptr<AppState> create();
};

}  // namespace corvale::commands
