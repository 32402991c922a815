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
      const std::uint64_t most = body_limit(*command);
      if (size > most) {
        reply(make_error("command " + *command + ": a body of " + std::to_string(size) +
                         " bytes is more than it takes (" + std::to_string(most) + ")"));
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

Router::Router(CommandHandler commands) : commands_(std::move(commands)) {}

void Router::run_work_on_worker(RunLoopPost post) {
  post_ = std::move(post);
  if (!worker_) worker_ = std::make_shared<SerialWorker>();
}

namespace {

// `reply`, passed on at most once however many times the copy is called.
Reply answer_once(Reply reply) {
  auto answered = std::make_shared<bool>(false);
  return [answered, reply = std::move(reply)](CommandAnswer answer) {
    if (*answered) return;
    *answered = true;
    reply(std::move(answer));
  };
}

}  // namespace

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

std::string main_world_script(std::string_view window_label, bool dialogs,
                              std::size_t slice_bytes) {
  std::string script = "(() => {\n  const LABEL = " + dump(Json(std::string(window_label))) +
                       ";\n  const DIALOGS = " + (dialogs ? "true" : "false") +
                       ";\n  const SLICE_BYTES = " + std::to_string(slice_bytes) + ";\n";
  script += R"JS(  'use strict';
  if (window.webshell) return;
  const doc = document;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  // Documents travel beside the messages, on the shell's own URI scheme under a one-time
  // token, in slices of at most SLICE_BYTES, one request each: bytes a command answers are
  // fetched, bytes sent with a call are posted. Between two slices the script waits for a frame,
  // so the page keeps painting during a transfer of hundreds of megabytes (the web process
  // handles each response in small pieces on its main thread). Taken now, before the page's own
  // scripts could replace them.
  const fetchNative = window.fetch.bind(window);
  const frameRequest = window.requestAnimationFrame.bind(window);
  const timer = window.setTimeout.bind(window);
  const textOf = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));
  const sliceUrl = (token, offset) => new URL('/.webshell/payload/' + encodeURIComponent(token) + '/' + offset, location.href).href;
  // The next frame; a hidden page gets no frames, so a timer ends the wait too.
  const nextFrame = () => new Promise((resolve) => {
    frameRequest(() => resolve());
    timer(resolve, 50);
  });
  const fetchBytes = async (token, size) => {
    if (!Number.isSafeInteger(size) || size < 0) throw 'the shell announced no size for its bytes';
    let whole = null;
    let offset = 0;
    do {
      if (offset > 0) await nextFrame();
      const response = await fetchNative(sliceUrl(token, offset), { cache: 'no-store' });
      if (!response.ok) throw await response.text();
      const slice = await response.arrayBuffer();
      if (offset === 0 && slice.byteLength === size) return slice;
      if (slice.byteLength === 0 || offset + slice.byteLength > size) throw 'the shell sent a slice that does not fit';
      if (whole === null) whole = new Uint8Array(size);
      whole.set(new Uint8Array(slice), offset);
      offset += slice.byteLength;
    } while (offset < size);
    return whole.buffer;
  };
  // WebKitGTK's custom-scheme handler crashes the UI process on a Blob request body: a Blob is
  // read here first and goes as an ArrayBuffer.
  const bytesOf = async (body) => {
    if (body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
    if (body instanceof ArrayBuffer) return new Uint8Array(body);
    if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
    throw 'the body must be a Blob, an ArrayBuffer or a typed array';
  };
  // Each slice goes as a view on the body (its Content-Length is its own size); the reply of
  // the last one is the command's.
  const sendBody = async (token, bytes) => {
    let offset = 0;
    for (;;) {
      if (offset > 0) await nextFrame();
      const slice = bytes.subarray(offset, offset + SLICE_BYTES);
      const response = await fetchNative(sliceUrl(token, offset), { method: 'POST', body: slice, cache: 'no-store' });
      const text = await response.text();
      if (!response.ok) throw text;
      const reply = JSON.parse(text);
      if (!reply.ok) throw String(reply.error);
      offset += slice.byteLength;
      if (offset < bytes.byteLength) continue;
      if (typeof reply.bytes === 'string') return fetchBytes(reply.bytes, reply.size);
      return reply.value === undefined ? null : reply.value;
    }
  };

  const call = (msg) => new Promise((resolve, reject) => {
    const id = nextCall++;
    let text;
    try { text = JSON.stringify({ id, msg }); } catch (e) {
      reject(String(e && e.message !== undefined ? e.message : e));
      return;
    }
    pending.set(id, { resolve, reject });
    doc.dispatchEvent(new CustomEvent('webshell:request', { detail: text }));
  });

  doc.addEventListener('webshell:response', (e) => {
    if (typeof e.detail !== 'string') return;
    let data;
    try { data = JSON.parse(e.detail); } catch (_) { return; }
    const waiting = pending.get(data.id);
    if (!waiting) return;
    pending.delete(data.id);
    const reply = data.reply || {};
    if (reply.ok && typeof reply.bytes === 'string') {
      fetchBytes(reply.bytes, reply.size).then(waiting.resolve, (e) => waiting.reject(textOf(e)));
    } else if (reply.ok) waiting.resolve(reply.value === undefined ? null : reply.value);
    else waiting.reject(String(reply.error));
  });

  doc.addEventListener('webshell:event', (e) => {
    if (typeof e.detail !== 'string') return;
    let data;
    try { data = JSON.parse(e.detail); } catch (_) { return; }
    const handlers = listeners.get(data.event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({ event: data.event, id, payload: data.payload });
      } catch (error) {
        console.error(error);
      }
    }
  });

  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'event.listen: the handler must be a function';
    await call({ op: 'event:listen', event });
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    let active = true;
    return async () => {
      if (!active) return;
      active = false;
      const handlers = listeners.get(event);
      if (handlers) {
        handlers.delete(id);
        if (handlers.size === 0) listeners.delete(event);
      }
      await call({ op: 'event:unlisten', event });
    };
  };

  const nothing = () => undefined;
  const api = {
    invoke: (command, args = {}, body = undefined) => (body === undefined
      ? call({ op: 'invoke', command, args })
      : bytesOf(body)
        .then((bytes) => call({ op: 'invoke', command, args, body: bytes.byteLength })
          .then((token) => sendBody(token, bytes)))
        .catch((e) => { throw textOf(e); })),
    event: {
      listen,
      emit: (event, payload = null) =>
        call({ op: 'event:emit', event, payload: payload === undefined ? null : payload })
          .then(nothing),
    },
    window: {
      label: LABEL,
      setTitle: (title) => call({ op: 'window:set-title', title }).then(nothing),
      startDragging: () => call({ op: 'window:start-dragging' }).then(nothing),
      toggleMaximize: () => call({ op: 'window:toggle-maximize' }).then(nothing),
      print: (options = {}) => call({ op: 'webview:print', options }).then(nothing),
    },
  };
  if (DIALOGS) {
    api.dialog = {
      open: (options = {}) => call({ op: 'dialog:open', options }),
      save: (options = {}) => call({ op: 'dialog:save', options }),
      ask: (message, options = {}) =>
        call({ op: 'dialog:message', kind: 'ask', message, options }),
    };
    Object.freeze(api.dialog);
  }
  Object.freeze(api.event);
  Object.freeze(api.window);
  Object.defineProperty(window, 'webshell', { value: Object.freeze(api), enumerable: true });
})();
)JS";
  return script;
}

}  // namespace webshell::bridge
