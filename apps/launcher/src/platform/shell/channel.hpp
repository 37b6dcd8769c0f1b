// The page's side of the bridge, written once for every backend. Messages the page posted are
// parsed and answered: the shell's own commands here, every other by the core's dispatcher.
// Replies and events become scripts the backend runs on the main thread. A reply meant for a
// document that has since been replaced is dropped, and once the application is quitting
// nothing more reaches the page.
//
// Lives as long as the process: the calls it settles may end on any thread, at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/call.hpp"
#include "platform/shell/reply_store.hpp"
#include "platform/shell/shell_commands.hpp"

namespace corvale::shell {

class Channel {
 public:
  struct Backend {
    // Runs `fn` on the main thread: at once when called there, otherwise queued to the main
    // loop (never on the calling thread). Safe on any thread.
    std::function<void(std::function<void()>)> on_main_thread;
    // Runs a script in the page; main thread only.
    std::function<void(const std::string& script)> run_script;
  };

  // `token` is this run's secret, which the injected script puts into every message.
  Channel(std::string token, Backend backend, ShellCommands shell, platform::InvokeHandler invoke);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  const std::string& token() const { return token_; }
  const ShellCommands& shell_commands() const { return shell_; }

  // One message the page posted, as text; main thread only.
  void receive(platform::AppHandle& app, std::string_view text);
  // Sends an event with a JSON payload to the page's listeners. Safe on any thread.
  void emit(std::string_view event, std::string_view payload_json);
  // The page has committed a new document; main thread only.
  void page_replaced();
  // A large reply's body, once, for the address the page was told (see reply_store.hpp);
  // main thread only.
  std::optional<std::string> take_reply(std::string_view uri) {
    return replies_.take(uri, generation_.load());
  }
  // Every reply goes as a large one from here on, whatever its size, by turns in its script and
  // by its address (the self-test's page, so that its replies take both roads).
  void send_every_reply_as_large() {
    by_turns_ = true;
    large_reply_ = 0;
  }
  // Quitting has started: replies and events are dropped from here on. Safe on any thread.
  void quit();
  bool quitting() const { return quitting_.load(); }

 private:
  platform::Settle settler(std::uint64_t id);
  // Runs `fn` on the main thread unless the application is quitting by then.
  void post(std::string_view what, std::function<void()> fn);

  std::string token_;
  Backend backend_;
  ShellCommands shell_;
  platform::InvokeHandler invoke_;
  std::atomic<std::uint64_t> generation_{0};  // documents committed so far
  std::atomic<bool> quitting_{false};
  ReplyStore replies_{token_};  // main thread only
  std::string script_;          // the large reply's script being run; main thread only
  std::atomic<std::size_t> large_reply_{large_reply_bytes};  // read where replies are settled
  std::atomic<bool> by_turns_{false};  // odd call ids in their script, even ones by address
};

}  // namespace corvale::shell
