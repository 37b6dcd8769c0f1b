#include "commands/app_state.hpp"

namespace corvale::commands {

std::shared_ptr<AppState> AppState::create() { return std::make_shared<AppState>(); }

}  // namespace corvale::commands
