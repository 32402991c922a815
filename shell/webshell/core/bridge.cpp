#include "webshell/bridge.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace webshell::bridge {

namespace {

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The string member `key` of `message`, or nullptr.
const std::string* string_member(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Runs the call's work on the worker and hands its answer to `reply` on the run loop. The
// reply (which may hold the platform's objects) only ever moves through the worker, and is
// used and released on the run loop.
void answer_later(SerialWorker& worker, const RunLoopPost& post, CommandWork work, Reply reply) {
  std::function<void()> task = [work = std::move(work), reply = std::move(reply), post]() mutable {
    CommandAnswer answer = CommandReply::run_work(work);
    work = nullptr;  // the arguments are freed here, not on the run loop
    post([reply = std::move(reply), answer = std::move(answer)]() mutable {
      reply(std::move(answer));
    });
  };
  if (!worker.submit(task)) {
    // No worker thread to be had: the work runs here.
    task();
  }
}

// Hands the call to the command handler and its answer to `reply`: now, or from the worker.
void run_command(const CommandHandler& commands, App& app, Invocation& call,
                 const RunLoopPost& post, SerialWorker* worker, const Reply& reply) {
  std::optional<CommandReply> answer;
  if (commands) answer = commands(app, call);
  if (!answer) {
    reply(make_error("command " + call.command + " not found"));
    return;
  }
  if (!answer->is_later()) {
    reply(std::move(answer->answer()));
  } else if (worker != nullptr && post) {
    answer_later(*worker, post, std::move(answer->work()), reply);
  } else {
    reply(std::move(*answer).take_answer());
  }
}

void invoke_command(const CommandHandler& commands, const BodyLimit& body_limit, App& app,
                    const std::string& window_label, Json& message, const RunLoopPost& post,
                    SerialWorker* worker, PayloadStore& payloads, const Reply& reply) {
  const std::string* command = string_member(message, "command");
  if (command == nullptr) {
    reply(make_error("invoke: the command name must be a string"));
    return;
  }
  Json args = Json::object();
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      reply(make_error("command " + *command + ": the arguments must be an object"));
      return;
    }
    args = std::move(*it);  // documents pass through here: moved, never copied
  }
  Invocation call{*command, std::move(args), window_label};
  if (auto body = message.find("body"); body != message.end() && !body->is_null()) {
    // "body": the size of the bytes that come separately; the call waits for them in the store.
    if (!body->is_number_unsigned()) {
      reply(
          make_error("command " + *command + ": the body's size must be a whole number of bytes"));
      return;
    }
    const std::uint64_t size = body->get<std::uint64_t>();
    if (body_limit) {
      const std::optional<std::uint64_t> most = body_limit(*command);
      if (!most) {
        reply(make_error("command " + *command + " not found"));
        return;
      }
      if (size > *most) {
        reply(make_error("command " + *command + ": a body of " + std::to_string(size) +
                         " bytes is more than it takes (" + std::to_string(*most) + ")"));
        return;
      }
    }
    auto token = payloads.expect_body(std::move(call), size);
    if (!token) {
      reply(token.error());
      return;
    }
    reply(Json(std::move(token).value()));
    return;
  }
  run_command(commands, app, call, post, worker, reply);
}

}  // namespace

namespace {

// What the copies of one answer_once reply share.
struct OnceState {
  OnceState(Reply reply, std::optional<std::string> unanswered)
      : reply(std::move(reply)), unanswered(std::move(unanswered)) {}
  OnceState(const OnceState&) = delete;
  OnceState& operator=(const OnceState&) = delete;

  Reply reply;
  std::optional<std::string> unanswered;
  bool answered = false;

  ~OnceState() {
    if (answered || !unanswered) return;
    try {
      reply(make_error(std::move(*unanswered)));
    } catch (...) {
      // Nothing is left to tell: the page's promise stays unsettled.
    }
  }
};

}  // namespace

Reply answer_once(Reply reply, std::optional<std::string> unanswered) {
  auto state = std::make_shared<OnceState>(std::move(reply), std::move(unanswered));
  return [state](CommandAnswer answer) {
    if (state->answered) return;
    state->answered = true;
    state->reply(std::move(answer));
  };
}

Router::Router(CommandHandler commands) : commands_(std::move(commands)) {}

void Router::run_work_on_worker(RunLoopPost post) {
  post_ = std::move(post);
  if (!worker_) worker_ = std::make_shared<SerialWorker>();
}

void Router::add(std::string op, Operation handler) {
  operations_.insert_or_assign(std::move(op), std::move(handler));
}

bool Router::has(std::string_view op) const { return operations_.find(op) != operations_.end(); }

void Router::handle(App& app, const std::string& window_label, std::string_view message,
                    Reply reply) const {
  // Answers at most once, also when an operation keeps the reply for later or throws.
  Reply once = answer_once(std::move(reply));
  try {
    Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
    const std::string* op = parsed.is_object() ? string_member(parsed, "op") : nullptr;
    if (op == nullptr) {
      once(make_error("malformed bridge message"));
      return;
    }
    if (*op == "invoke") {
      invoke_command(commands_, body_limit_, app, window_label, parsed, post_, worker_.get(),
                     *payloads_, once);
      return;
    }
    if (!app.context().permissions.allowed(window_label, *op)) {
      once(make_error(*op + " not allowed for window " + window_label));
      return;
    }
    auto it = operations_.find(*op);
    if (it == operations_.end()) {
      once(make_error(*op + " is not supported"));
      return;
    }
    it->second(app, window_label, parsed, once);
  } catch (const std::exception& e) {
    once(make_error(e.what()));
  } catch (...) {
    once(make_error("unexpected failure in the bridge"));
  }
}

void Router::deliver_slice(App& app, std::string_view token, const std::string& window_label,
                           std::uint64_t offset, std::span<const std::uint8_t> slice,
                           Reply reply) const {
  Reply once = answer_once(std::move(reply));
  try {
    auto call = payloads_->add_body_slice(token, window_label, offset, slice);
    if (!call) {
      once(call.error());
      return;
    }
    if (!call.value()) {
      // More slices to come: the page only learns that this one is in.
      once(Json{{"received", offset + slice.size()}});
      return;
    }
    run_command(commands_, app, *call.value(), post_, worker_.get(), once);
  } catch (const std::exception& e) {
    once(make_error(e.what()));
  } catch (...) {
    once(make_error("unexpected failure in the bridge"));
  }
}

void add_core_operations(Router& router) {
  // Listeners live in the page; the shell only checks that the window may listen.
  for (const char* op : {"event:listen", "event:unlisten"}) {
    router.add(op,
               [op = std::string(op)](App&, const std::string&, const Json& message, Reply reply) {
                 if (string_member(message, "event") == nullptr) {
                   reply(make_error(op + ": the event name must be a string"));
                   return;
                 }
                 reply(Json(nullptr));
               });
  }
  router.add("event:emit", [](App& app, const std::string&, const Json& message, Reply reply) {
    const std::string* event = string_member(message, "event");
    if (event == nullptr || event->empty()) {
      reply(make_error("event:emit: the event name must be a non-empty string"));
      return;
    }
    auto payload = message.find("payload");
    auto sent = app.emit(*event, payload == message.end() ? Json(nullptr) : *payload);
    if (!sent) {
      reply(sent.error());
      return;
    }
    reply(Json(nullptr));
  });
  router.add("window:set-title",
             [](App& app, const std::string& window_label, const Json& message, Reply reply) {
               const std::string* title = string_member(message, "title");
               if (title == nullptr) {
                 reply(make_error("window:set-title: the title must be a string"));
                 return;
               }
               Window* window = app.get_window(window_label);
               if (window == nullptr) {
                 reply(make_error("no window labelled " + window_label));
                 return;
               }
               auto set = window->set_title(*title);
               if (!set) {
                 reply(set.error());
                 return;
               }
               reply(Json(nullptr));
             });
}

std::string reply_envelope(const CommandAnswer& answer) {
  if (!answer.ok()) return dump(Json{{"ok", false}, {"error", answer.error().message}});
  // Written around the value rather than copying it into an envelope object: a document's
  // text is hundreds of megabytes.
  std::string envelope = R"({"ok":true,"value":)";
  try {
    envelope += answer.value().dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::type_error&) {
    return dump(Json{
        {"ok", false},
        {"error", "the answer holds a name that is not valid UTF-8: " + dump(answer.value())}});
  }
  envelope += '}';
  return envelope;
}

std::string bytes_envelope(const DownloadTicket& download) {
  return dump(Json{{"ok", true}, {"bytes", download.token}, {"size", download.size}});
}

std::string event_message(std::string_view event, const Json& payload) {
  return dump(Json{{"event", std::string(event)}, {"payload", payload}});
}

}  // namespace webshell::bridge
