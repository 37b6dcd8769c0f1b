// fake-notifications: a desktop notification service on the session bus for end-to-end tests.
//
//   fake-notifications [--click] [--lifetime SECONDS]
//
// Prints "ready" once it owns the service's name, then one line per notification
// ("notification id=N summary=… body=…"). With --click it invokes each notification's default
// action right away, as a user clicking it. SIGINT or SIGTERM stops it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "notification_service.hpp"

using corvale::fakes::notify::Notification;
using corvale::fakes::notify::NotificationService;

int main(int argc, char** argv) {
  bool click = false;
  double lifetime = 300;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--click") click = true;
    else if (a == "--lifetime" && i + 1 < argc) lifetime = std::stod(argv[++i]);
    else {
      std::fprintf(stderr, "usage: fake-notifications [--click] [--lifetime SECONDS]\n");
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    NotificationService* self = nullptr;
    NotificationService::Options options;
    options.on_notify = [&](const Notification& n) {
      std::printf("notification id=%u summary=%s body=%s\n", n.id, n.summary.c_str(),
                  n.body.c_str());
      std::fflush(stdout);
      if (click && self) self->invoke_default(n.id);
    };
    NotificationService service(options);
    self = &service;
    std::printf("ready\n");
    std::fflush(stdout);
    timespec limit{static_cast<time_t>(lifetime), 0};
    sigtimedwait(&signals, nullptr, &limit);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-notifications: %s\n", e.what());
    return 1;
  }
  return 0;
}
