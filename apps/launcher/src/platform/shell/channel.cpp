#include "platform/shell/channel.hpp"

#include "dayz-core/support/log.hpp"
#include "platform/shell/bridge.hpp"

namespace corvale::shell {

namespace json = zora_veve::json;
using zora_veve::log::field;

namespace {
constexpr std::string_view target = "corvale::platform::shell";
}

Channel::Channel(std::string token, Backend backend, ShellCommands shell,
                 platform::InvokeHandler invoke)
    : token_(std::move(token)),
      backend_(std::move(backend)),
      shell_(std::move(shell)),
      invoke_(std::move(invoke)) {}

void Channel::receive(platform::AppHandle& app, std::string_view text) {
  auto message = parse_message(text, token_);
  if (!message) {
    const auto& err = message.error();
    ZV_LOG(warn, target, "malformed bridge message dropped", field("reason", err.reason));
    if (err.id) settler (*err.id)(false, json::to_json("invalid command call: " + err.reason));
    return;
  }
  platform::Settle settle = settler(message->id);
  if (ShellCommands::owns(message->cmd)) {
    shell_.run(message->cmd, message->payload, settle);
    return;
  }
  platform::Context context{app};
  if (!invoke_ || !invoke_(context, message->cmd, message->payload, settle)) {
    ZV_LOG(debug, target, "unknown command", field("command", message->cmd));
    settle(false, json::to_json(platform::not_found(message->cmd)));
  }
}

platform::Settle Channel::settler(std::uint64_t id) {
  const std::uint64_t generation = generation_.load();
  return [this, generation, id](bool ok, std::string reply) {
    // A large reply is checked here, on the thread that settles it, and goes in the scripts
    // that carry it, each written on the main thread when it runs. A slice's script is sent
    // as soon as the check has passed it, so the page reads the first slices while the rest
    // is checked.
    if (reply.size() >= large_reply_.load() && (!by_turns_.load() || id % 2 == 1)) {
      auto text = std::make_shared<std::string>(std::move(reply));
      size_t sent = 0;
      auto send_slice = [&](LiteralReply::Slice slice) {
        ++sent;
        post("reply", [this, generation, id, text, slice] {
          if (generation != generation_.load()) return;
          LiteralReply::part_script(id, *text, slice, script_);
          backend_.run_script(script_);
        });
      };
      if (auto literal = LiteralReply::make(id, ok, text, literal_slice_bytes, send_slice)) {
        ZV_LOG(debug, target, "large reply carried in its scripts", field("bytes", text->size()),
               field("scripts", literal->size()));
        post("reply", [this, generation, literal = std::move(*literal)] {
          if (generation == generation_.load()) {
            literal.script(literal.size() - 1, script_);
            backend_.run_script(script_);
          }
          script_ = std::string();  // no slice's room kept between replies
        });
        return;
      }
      // The slices sent so far are dropped by the page once the call is settled by address.
      if (sent > 0) ZV_LOG(debug, target, "large reply refused after its first slices", field("slices", sent));
      reply = text.use_count() == 1 ? std::move(*text) : *text;
    }
    // One that cannot be is compressed and fetched by the page from its address.
    bool gzipped = false;
    if (reply.size() >= large_reply_.load()) {
      if (auto packed = gzip(reply)) {
        ZV_LOG(debug, target, "large reply compressed", field("bytes", reply.size()),
               field("compressed", packed->size()));
        reply = std::move(*packed);
        gzipped = true;
      }
    }
    post("reply", [this, generation, id, ok, gzipped, reply = std::move(reply)]() mutable {
      // A reloaded page never sees the replies to the calls of the document before it.
      if (generation != generation_.load()) return;
      // A large reply is kept, in its one copy, until the page fetches it from its address.
      if (gzipped || reply.size() >= large_reply_.load()) {
        ZV_LOG(debug, target, "large reply waiting for the page", field("bytes", reply.size()));
        std::string path = replies_.put(generation, std::move(reply));
        backend_.run_script(reply_at_script(id, ok, path, gzipped));
        return;
      }
      backend_.run_script(reply_script(id, ok, reply));
    });
  };
}

void Channel::emit(std::string_view event, std::string_view payload_json) {
  post("event",
       [this, script = event_script(event, payload_json)] { backend_.run_script(script); });
}

void Channel::page_replaced() { replies_.drop_before(generation_.fetch_add(1) + 1); }

void Channel::quit() { quitting_.store(true); }

void Channel::post(std::string_view what, std::function<void()> fn) {
  auto dropped = [what] {
    ZV_LOG(debug, target, "nothing more reaches the page while quitting", field("dropped", what));
  };
  if (quitting()) return dropped();
  backend_.on_main_thread([this, dropped, fn = std::move(fn)] {
    if (quitting()) return dropped();
    fn();
  });
}

}  // namespace corvale::shell
