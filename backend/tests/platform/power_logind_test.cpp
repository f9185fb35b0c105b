// The login manager's inhibitor lock over a private message bus, with a stand-in Manager of the test's own.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/power.hpp"
#include "support/log_watch.hpp"

namespace {

// A message bus of the test's own: dbus-daemon in the foreground, its address read from its output.
class PrivateBus {
 public:
  // The daemon prints its address on descriptor 1, which the child has turned into the pipe, and
  // the read below blocks until that line arrives, so the bus is listening once the constructor
  // returns. If the program can't be started, the child exits with 127 and the address stays
  // empty, which the tests assert against before they use it.
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    address_ = line;
  }
  ~PrivateBus() {
    // Without the guard, a pid_ still at -1 would make kill signal every process the user may
    // signal. waitpid then reaps the daemon, so no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Answers Inhibit with one end of a pipe and keeps the other, so the test sees when every copy is closed.
class StandInManager {
 public:
  explicit StandInManager(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers an object's method calls on the context that was the thread default when the
    // object was registered. Pushing context_ here makes on_call run on thread_, which iterates
    // it, and not on the test's thread.
    g_main_context_push_thread_default(context_);
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    bus_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    static const char* xml =
        "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInManager::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/login1", info_->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    // The name is claimed after the object is registered, so a caller that finds the name owned
    // also finds the object. The synchronous call needs no running loop, as GDBus reads the socket
    // on a worker thread of its own.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~StandInManager() {
    g_main_loop_quit(loop_);
    // The thread uses loop_, context_ and, through on_call, other members until it ends, so the
    // join has to come before anything is released.
    thread_.join();
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    if (kept_read_end_ >= 0) ::close(kept_read_end_);
  }

  std::array<std::string, 4> arguments() {
    std::lock_guard lock(mutex_);
    return arguments_;
  }
  // True once every copy of the handed-out descriptor is closed (the lock is released).
  bool released(int wait_ms = 0) {
    std::lock_guard lock(mutex_);
    if (kept_read_end_ < 0) return false;
    // Nothing is ever written to the pipe, so poll reports an event only when the last write end
    // closes, and the read then gives 0 for end of file. A timeout means that some copy is still
    // open.
    pollfd p{kept_read_end_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char c;
    return ::read(kept_read_end_, &c, 1) == 0;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<StandInManager*>(self_pointer);
    const gchar *what, *who, *why, *mode;
    // The & in the format borrows the strings from parameters, so they are copied into arguments_
    // before the call is answered.
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    ::pipe(ends);
    {
      std::lock_guard lock(self->mutex_);
      self->arguments_ = {what, who, why, mode};
      if (self->kept_read_end_ >= 0) ::close(self->kept_read_end_);
      self->kept_read_end_ = ends[0];
    }
    GUnixFDList* list = g_unix_fd_list_new();
    // Appending duplicates the descriptor, so this process must also close its own ends[1], or
    // released() would never see the end of file. The "h" in the reply carries the index in the
    // list, not the descriptor's number.
    gint index = g_unix_fd_list_append(list, ends[1], nullptr);
    ::close(ends[1]);
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), list);
    g_object_unref(list);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_;
  GDBusNodeInfo* info_;
  std::thread thread_;
  std::mutex mutex_;
  std::array<std::string, 4> arguments_;
  // -1 until the first Inhibit; a later call closes the old end and replaces it. Guarded by
  // mutex_, as on_call writes it on thread_.
  int kept_read_end_ = -1;
};

TEST(LogindPower, HoldIsTheInhibitorLockAndClosingReleasesIt) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  StandInManager manager(bus.address());
  auto service = power::make_logind_service(bus.address());

  power::Acquired screen_on = service->hold(true);
  ASSERT_TRUE(screen_on.hold) << screen_on.reason;
  EXPECT_EQ(manager.arguments(), (std::array<std::string, 4>{"sleep:idle", "Voxmere", "Keep awake is on", "block"}));
  EXPECT_FALSE(manager.released(100)) << "the lock stays while the hold is kept";
  screen_on.hold.reset();
  EXPECT_TRUE(manager.released(2000));

  power::Acquired sleep_only = service->hold(false);
  ASSERT_TRUE(sleep_only.hold) << sleep_only.reason;
  EXPECT_EQ(manager.arguments()[0], "sleep");
  sleep_only.hold.reset();
  EXPECT_TRUE(manager.released(2000));
}

// The reason is ours alone: the system's words ("Could not connect: No such file or directory") go to the log.
TEST(LogindPower, NoBusOrNoManagerIsAReason) {
  test_support::LogWatch log;
  auto nowhere = power::make_logind_service("unix:path=/nonexistent/voxmere-bus");
  power::Acquired no_bus = nowhere->hold(true);
  EXPECT_FALSE(no_bus.hold);
  EXPECT_EQ(no_bus.reason, "the system bus is not reachable");
  EXPECT_TRUE(log.has("[power] the system bus is not reachable: ")) << log.text();

  // Here the connection succeeds but nobody owns the login manager's name, which tells the second
  // reason apart from the first.
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  power::Acquired no_manager = power::make_logind_service(bus.address())->hold(true);
  EXPECT_FALSE(no_manager.hold);
  EXPECT_EQ(no_manager.reason, "the login manager is not running");
}

}  // namespace
