// A stand-in for the desktop's notification service: owns org.freedesktop.Notifications on
// the session bus of the environment, records every Notify call and can invoke a
// notification's default action, as a click does. Meant for a private bus only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvale::fakes::notify {

struct Notification {
  std::uint32_t id = 0;
  std::string app_name, icon, summary, body;
  std::vector<std::string> actions;          // key, label, key, label, ...
  std::map<std::string, std::string> hints;  // the string-valued hints
  std::int32_t expire_timeout = 0;
};

class NotificationService {
 public:
  struct Options {
    bool answer = true;  // false: Notify calls are never answered (a service that hangs)
    std::function<void(const Notification&)> on_notify;  // on the service's thread
  };

  // Fails (throws) when there is no session bus or the name is taken.
  explicit NotificationService(Options options);
  NotificationService() : NotificationService(Options{}) {}
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  std::vector<Notification> notifications();
  // Waits until `count` notifications have arrived or `limit` has passed; false on the latter.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit);
  // ActionInvoked(id, "default"), then NotificationClosed(id, 2): the user clicked it.
  void invoke_default(std::uint32_t id);

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace corvale::fakes::notify
