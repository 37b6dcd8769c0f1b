// The deep-link service: links of the program's own URL schemes that arrive as the only
// argument of a start or of a second start. The desktop registers the schemes through the
// installed .desktop file; the program never registers them itself.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::platform {

inline constexpr std::string_view new_url_event = "deep-link://new-url";

class DeepLinks {
 public:
  // Payload: the text of a JSON array of normalised URL strings.
  using Listener = std::function<void(std::string_view payload)>;

  explicit DeepLinks(std::vector<std::string> schemes);

  // The link of this program's own command line (program path first), remembered when the
  // command line is one URL of a configured scheme.
  void start(const std::vector<std::string>& args);
  // The remembered links; at most one.
  std::vector<std::string> current() const;
  void listen(Listener listener);
  // A second start's command line: remembers its link and raises the new-url event with it
  // when it is one URL of a configured scheme; otherwise does nothing.
  void check_command_line(const std::vector<std::string>& args);

  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::optional<std::string> link_of(const std::vector<std::string>& args) const;

  std::vector<std::string> schemes_;
  mutable std::mutex mu_;
  std::optional<std::string> current_;
  std::vector<Listener> listeners_;
};

}  // namespace corvale::platform
