// Alert notifications on a private session bus (the test runs under dbus-run-session): the
// desktop notifier against the fake notification service, and a click on an alert arriving
// as the pending join link.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "alerts.hpp"
#include "fake_app.hpp"
#include "notification_service.hpp"
#include "platform/notify.hpp"

namespace corvale::alerts {
namespace {

using corvale::fakes::notify::Notification;
using corvale::fakes::notify::NotificationService;
using namespace std::chrono_literals;

// Supplies the display name, the desktop-entry id and the time limit for each call to the
// notification service; only the hung-service test shortens the limit, because it is the only one
// that waits for it to run out.
platform::DesktopNotifierOptions options(std::chrono::milliseconds limit = 5000ms) {
  return {"Corvale", "com.ostrand.corvale", limit};
}

// Dereferences the parse result without checking it, so every literal passed here must be a valid
// socket address.
zora_veve::net::SocketAddr addr(std::string_view text) {
  return *zora_veve::net::parse_socket_addr(text);
}

// The body goes out with <, > and & turned into entities, and its lone \xFF byte, which can never
// be valid UTF-8, becomes the three bytes expected below; the summary arrives as given, apostrophe
// included.
TEST(DesktopNotifier, ShowsEscapedTextWithAJoinActionAndReportsTheClick) {
  NotificationService service;
  auto notifier = platform::make_desktop_notifier(options());
  std::promise<void> clicked;
  auto shown = notifier->show({"It's back up", "<b>Tom & Jerry</b> \xFF"},
                              [&] { clicked.set_value(); });
  ASSERT_TRUE(shown) << shown.error();
  // The fake service records calls on its own thread, so the test waits for the first one instead
  // of reading the list at once.
  ASSERT_TRUE(service.wait_for(1, 5s));
  Notification n = service.notifications()[0];
  EXPECT_EQ(n.app_name, "Corvale");
  EXPECT_EQ(n.summary, "It's back up");
  EXPECT_EQ(n.body, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; \xEF\xBF\xBD");
  // Actions travel as key/label pairs: the "default" key is what a click on the alert invokes, and
  // its label is "Join".
  EXPECT_EQ(n.actions, (std::vector<std::string>{"default", "Join"}));
  EXPECT_EQ(n.hints["desktop-entry"], "com.ostrand.corvale");
  // The click callback fires on another thread, so the promise is awaited with a bound rather than
  // checked straight after.
  service.invoke_default(n.id);
  EXPECT_EQ(clicked.get_future().wait_for(10s), std::future_status::ready);
}

TEST(DesktopNotifier, HungServiceIsGivenUpAtTheTimeLimit) {
  // The notifier is made with a 300 ms limit before the service exists; the call it makes is held
  // unanswered, so the expected failure is the time-out text, not a refusal.
  auto notifier = platform::make_desktop_notifier(options(300ms));
  NotificationService service({false, {}});  // stops first and fails the call it holds
  auto shown = notifier->show({"There's a slot open", ""}, {});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "the notification service did not answer in time");
}

class AlertNotification : public ::testing::Test {
 protected:
  testing::FakeApp app;
  testing::LogCapture log;

  // Counts the captured log lines that contain the text, each line at most once.
  std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (const auto& l : log.lines()) n += l.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(AlertNotification, ClickDeliversTheServerAsTheJoinLink) {
  NotificationService service;
  auto notifier = platform::make_desktop_notifier(options());
  AlertNotices notices(app, *notifier);
  // The alert's kind chooses the summary, and the server name, when present, is the body; an empty
  // name leaves a title-only notification, as the second alert shows.
  Alert slot{{AlertKind::Slot, {}}, "127.0.0.1:27016", 2302, "Alpha"};
  Alert pal{{AlertKind::Friend, "Ann"}, "127.0.0.2:27016", 2402, ""};
  notices.notify_alert(addr("127.0.0.1:27016"), slot);
  notices.notify_alert(addr("127.0.0.2:27016"), pal);
  ASSERT_TRUE(service.wait_for(2, 5s));
  auto shown = service.notifications();
  EXPECT_EQ(shown[0].summary, "There's a slot open");
  EXPECT_EQ(shown[0].body, "Alpha");
  EXPECT_EQ(shown[1].summary, "Ann just got on DayZ");
  EXPECT_EQ(shown[1].body, "") << "no server name: a title only";
  {
    std::lock_guard lock(app.mu);
    // Each notify_alert call raises one "alert" event for the page, in call order, before any
    // click happens.
    ASSERT_EQ(app.events.size(), 2u);
    EXPECT_EQ(app.events[0].first, "alert");
    EXPECT_EQ(app.events[0].second,
              R"({"reason":"slot","query_addr":"127.0.0.1:27016","game_port":2302,"server":"Alpha"})");
  }
  // Only the slot alert's log line is counted here, and exactly one is expected.
  EXPECT_EQ(count("alert alert=\"Alert { reason: Slot"), 1u);

  // A click on the first, however much later: its own address becomes the pending link.
  service.invoke_default(shown[0].id);
  std::optional<zora_veve::net::SocketAddr> taken;
  // Polls for up to 1000 rounds of 10 ms, about 10 s, for the third event; the size check and the
  // take happen under the same lock, so the pending link read is the one that event stored.
  for (int i = 0; i < 1000 && !taken; ++i) {
    {
      std::lock_guard lock(app.mu);
      if (app.events.size() == 3) taken = app.pending().take();
    }
    if (!taken) std::this_thread::sleep_for(10ms);  // bounded poll for another thread's result
  }
  ASSERT_EQ(taken, addr("127.0.0.1:27016"));
  std::lock_guard lock(app.mu);
  // The join-link event itself carries "null": the address reaches the app only through the
  // pending slot taken above, and the click also focuses the main window once.
  EXPECT_EQ(app.events[2], (std::pair<std::string, std::string>{"join-link", "null"}));
  EXPECT_EQ(app.focused, std::vector<std::string>{"main"});
}

TEST_F(AlertNotification, FocusedWindowGetsTheEventButNoNotification) {
  NotificationService service;
  auto notifier = platform::make_desktop_notifier(options());
  AlertNotices notices(app, *notifier);
  // While the window has focus the alert goes only to the page, so of the two alerts just one
  // notification (B) shows, yet both raise events.
  app.window_has_focus = true;
  notices.notify_alert(addr("127.0.0.1:27016"), {{AlertKind::Back, {}}, "127.0.0.1:27016", 2302, "A"});
  app.window_has_focus = false;
  notices.notify_alert(addr("127.0.0.1:27017"), {{AlertKind::Back, {}}, "127.0.0.1:27017", 2302, "B"});
  ASSERT_TRUE(service.wait_for(1, 5s));
  EXPECT_EQ(service.notifications().size(), 1u);
  EXPECT_EQ(service.notifications()[0].body, "B");
  std::lock_guard lock(app.mu);
  EXPECT_EQ(app.events.size(), 2u);
}

TEST_F(AlertNotification, WithoutANotificationServiceTheAlertStillReachesThePage) {
  auto notifier = platform::make_desktop_notifier(options());
  AlertNotices notices(app, *notifier);
  Alert slot{{AlertKind::Slot, {}}, "127.0.0.1:27016", 2302, "Alpha"};
  notices.notify_alert(addr("127.0.0.1:27016"), slot);
  notices.notify_alert(addr("127.0.0.1:27016"), slot);
  // Two failures in a row give a single warning: repeated failures are logged once until a show
  // succeeds again.
  EXPECT_EQ(count("WARN corvale::alerts: could not show a notification: "), 1u);
  {
    std::lock_guard lock(app.mu);
    EXPECT_EQ(app.events.size(), 2u);
  }
  // The service comes back: the next alert shows; a later outage is logged again.
  {
    // The service lives only in this block; its success resets the warning, so the failure after
    // it is logged a second time.
    NotificationService service;
    notices.notify_alert(addr("127.0.0.1:27016"), slot);
    EXPECT_TRUE(service.wait_for(1, 5s));
  }
  notices.notify_alert(addr("127.0.0.1:27016"), slot);
  EXPECT_EQ(count("WARN corvale::alerts: could not show a notification: "), 2u);
}

}  // namespace
}  // namespace corvale::alerts
