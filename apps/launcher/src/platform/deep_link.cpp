/*
 * Remembers the link a start carried and hands each second start's link to listeners; one mutex
 * guards the remembered link and the listener list.
 */
#include "platform/deep_link.hpp"

#include "dayz-core/support/json.hpp"
#include "platform/shell/url.hpp"

namespace corvale::platform {

DeepLinks::DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

std::optional<std::string> DeepLinks::link_of(const std::vector<std::string>& args) const {
  // Only the program path plus exactly one argument counts, so a URL among other arguments is
  // ignored.
  if (args.size() != 2) return std::nullopt;
  if (!shell::scheme_allowed(args[1], schemes_)) return std::nullopt;
  return shell::normalise_url(args[1]);
}

void DeepLinks::start(const std::vector<std::string>& args) {
  auto link = link_of(args);
  std::lock_guard lock(mu_);
  // A start without a valid link clears any earlier one.
  current_ = std::move(link);
}

std::vector<std::string> DeepLinks::current() const {
  std::lock_guard lock(mu_);
  if (!current_) return {};
  return {*current_};
}

void DeepLinks::listen(Listener listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(listener));
}

void DeepLinks::check_command_line(const std::vector<std::string>& args) {
  auto link = link_of(args);
  if (!link) return;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mu_);
    current_ = *link;
    // Listeners are copied and called after the lock is released, so a listener may call listen or
    // current without deadlocking.
    listeners = listeners_;
  }
  std::string payload = zora_veve::json::to_json(std::vector<std::string>{*link});
  for (auto& l : listeners) l(payload);
}

}  // namespace corvale::platform
