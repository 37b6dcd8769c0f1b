#include "notification_service.hpp"

#include <gio/gio.h>

#include <stdexcept>

namespace corvale::fakes::notify {

namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_xml = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace

// Owns its own main context and loop, so its bus callbacks run only on its own thread and never on
// the test's default context.
struct NotificationService::Impl {
  Options options;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  guint owner = 0, registration = 0;
  std::thread thread;

  std::mutex mu;
  std::condition_variable cv;
  // Moves once from pending to owned or failed; the constructor waits on cv for this change.
  enum class Start { pending, owned, failed } start = Start::pending;
  std::string start_error;
  std::vector<Notification> received;
  std::vector<GDBusMethodInvocation*> unanswered;
  std::uint32_t next_id = 1;

  // Only the first outcome is kept, so a later name-lost callback after the name was owned does
  // not overwrite the owned state.
  void set_start(Start s, std::string why = {}) {
    std::lock_guard lock(mu);
    if (start != Start::pending) return;
    start = s;
    start_error = std::move(why);
    cv.notify_all();
  }

  void emit(const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(bus, nullptr, object_path, bus_name, signal, args, nullptr);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                      gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    std::string m = method;
    if (m == "GetCapabilities") {
      const gchar* caps[] = {"actions", "body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(ssss)", "fake-notifications", "corvale", "1", "1.2"));
    } else if (m == "CloseNotification") {
      guint32 id = 0;
      g_variant_get(params, "(u)", &id);
      g_dbus_method_invocation_return_value(call, nullptr);
      // The reply is sent first, then the closed signal with reason code 3 for that id, whether or
      // not the id was ever issued.
      self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
    } else if (m == "Notify") {
      Notification n;
      const gchar *app, *icon, *summary, *body;
      guint32 replaces = 0;
      GVariantIter *actions, *hints;
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body,
                    &actions, &hints, &n.expire_timeout);
      n.app_name = app;
      n.icon = icon;
      n.summary = summary;
      n.body = body;
      const gchar* action;
      while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
      const gchar* key;
      GVariant* value;
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        // Only string-valued hints are kept; hints of any other type are dropped after their
        // reference is released.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
          n.hints[key] = g_variant_get_string(value, nullptr);
        }
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      {
        std::lock_guard lock(self->mu);
        // A nonzero replaces id is reused as the notification's id; otherwise ids come from a
        // counter starting at 1, so the first two new notifications get ids 1 and 2.
        n.id = replaces ? replaces : self->next_id++;
        self->received.push_back(n);
        // When answering is off the invocation is held unanswered, so the caller's Notify call
        // blocks until the service stops and fails it.
        if (!self->options.answer) self->unanswered.push_back(call);
      }
      self->cv.notify_all();
      if (self->options.answer) {
        g_dbus_method_invocation_return_value(call, g_variant_new("(u)", n.id));
      }
      // The callback runs on the service thread after the reply and outside the lock, so it may
      // call invoke_default or notifications().
      if (self->options.on_notify) self->options.on_notify(n);
    } else {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "unknown method");
    }
  }

  void serve() {
    // Making this context the thread default ties the name-ownership callbacks below to the loop
    // run on this thread.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
      // A connection of its own is made from the session bus address with the message-bus flag,
      // rather than the process-wide shared session connection.
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (!bus) {
      set_start(Start::failed, error ? error->message : "no session bus");
      if (error) g_error_free(error);
      g_main_context_pop_thread_default(context);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Impl::on_call, nullptr, nullptr, {}};
    registration = g_dbus_connection_register_object(bus, object_path, node->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // DO_NOT_QUEUE means a name already owned elsewhere triggers the lost callback at once,
    // failing start with "the name is taken" rather than waiting in line.
    owner = g_bus_own_name_on_connection(
        bus, bus_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<Impl*>(self)->set_start(Start::owned);
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<Impl*>(self)->set_start(Start::failed, "the name is taken");
        },
        this, nullptr);
    g_main_loop_run(loop);
    // Runs only after the loop quits: held Notify calls are answered with an error so their
    // callers are released before the name and object go away.
    for (GDBusMethodInvocation* call : unanswered) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed",
                                                 "stopped");
    }
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(bus, registration);
    // Flushing before closing lets already emitted signals and replies reach the bus.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context);
  }
};

NotificationService::NotificationService(Options options) : impl_(new Impl) {
  impl_->options = std::move(options);
  impl_->thread = std::thread([this] { impl_->serve(); });
  std::unique_lock lock(impl_->mu);
  // Waits at most ten seconds; if still pending, the error text becomes "timed out".
  impl_->cv.wait_for(lock, std::chrono::seconds(10),
                     [&] { return impl_->start != Impl::Start::pending; });
  if (impl_->start != Impl::Start::owned) {
    std::string why = impl_->start == Impl::Start::failed ? impl_->start_error : "timed out";
    lock.unlock();
    g_main_loop_quit(impl_->loop);
    impl_->thread.join();
    delete impl_;
    throw std::runtime_error("fake notification service: " + why);
  }
}

NotificationService::~NotificationService() {
  // The quit is queued onto the service context so it runs on the service thread, which then does
  // its cleanup before join returns.
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  delete impl_;
}

std::vector<Notification> NotificationService::notifications() {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

bool NotificationService::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  // The predicate re-checks the count, so this returns true at once if `count` notifications
  // already arrived, and false only when the limit passes with fewer.
  return impl_->cv.wait_for(lock, limit, [&] { return impl_->received.size() >= count; });
}

void NotificationService::invoke_default(std::uint32_t id) {
  // Emits the default action's ActionInvoked signal, then NotificationClosed with reason code 2,
  // from whatever thread calls this.
  impl_->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  impl_->emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
}

}  // namespace corvale::fakes::notify
