// A stand-in for the running desktop shell: records what the core asks of it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alerts.hpp"
#include "dayz-core/support/log.hpp"
#include "join_link.hpp"
#include "platform/app.hpp"

namespace corvale::testing {

// Records every URL it is asked to open, in order, and reports success for each one.
class FakeOpener final : public platform::UrlOpener {
 public:
  zora_veve::Result<void, std::string> open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
  std::vector<std::string> opened;
};

// Events and focus requests are appended under mu, so commands running on other threads can report
// to it while a test reads.
class FakeApp final : public platform::AppHandle {
 public:
  // Deep links are registered for join_link_scheme only. The Pending and Alerts records are
  // managed from construction, so pending(), alerts() and the commands can find them.
  FakeApp() : links_({std::string(join_link_scheme)}) {
    records_.manage(std::make_shared<Pending>());
    records_.manage(std::make_shared<alerts::Alerts>());
  }

  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(std::string(event), std::move(payload));
  }
  void focus_window(std::string_view label) override {
    std::lock_guard lock(mu);
    focused.emplace_back(label);
  }
  // Only the main window can report focus, and only while window_has_focus is set.
  bool window_focused(std::string_view label) override {
    return window_has_focus && label == platform::main_window;
  }
  platform::Records& records() override { return records_; }
  platform::DeepLinks& deep_links() override { return links_; }
  platform::UrlOpener& url_opener() override { return opener; }
  const std::filesystem::path& cache_dir() const override { return cache_; }
  // cache_ starts at a fixed path; tests that need a real directory replace it here.
  void set_cache_dir(std::filesystem::path dir) { cache_ = std::move(dir); }

  // The payloads of the events named `event`, in the order they were sent.
  std::vector<std::string> payloads(std::string_view event) {
    // Events are copied out under the lock, because emit may still be appending from another
    // thread.
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& [e, payload] : events) {
      if (e == event) out.push_back(payload);
    }
    return out;
  }

  Pending& pending() { return records_.get<Pending>(); }
  alerts::Alerts& alerts() { return records_.get<alerts::Alerts>(); }

  // mu guards events and focused; window_has_focus is atomic and is read without the lock.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> focused;
  std::atomic<bool> window_has_focus{false};
  FakeOpener opener;

 private:
  platform::Records records_;
  platform::DeepLinks links_;
  std::filesystem::path cache_ = "/nonexistent/cache";
};

// Captures the log lines written while it lives (filter: everything, no colour).
class LogCapture {
 public:
  // The config turns on trace level for every target (no target named) and switches colour off, so
  // lines compare as plain text.
  LogCapture() {
    zora_veve::log::Config c;
    c.filter = zora_veve::log::Filter({zora_veve::log::Directive{std::nullopt,
                                                                 zora_veve::log::Level::trace}});
    c.colour = false;
    // The sink captures this and appends under mu_, since log lines may come from other threads.
    c.sink = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    };
    zora_veve::log::detail::reset_for_tests(std::move(c));
  }
  // Resetting with a default Config on destruction stops the sink from writing into a destroyed
  // capture.
  ~LogCapture() { zora_veve::log::detail::reset_for_tests({}); }
  // Returns a copy, so the caller can read it while logging goes on.
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace corvale::testing
