// Backend-internal: the one way C callbacks enter C++ code. No exception may unwind through
// GLib's, GTK's or WebKit's C frames, so every signal handler, source function and closure of
// the backend is connected through callback<...>() (signals through connect<...>(), which uses
// it), or runs its body through guarded(); the trampoline catches everything, logs it on
// standard error and returns a fallback value.
#pragma once

#include <glib-object.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

namespace webshell::gtk {

// A callback's name as a template argument: callback<"delete-event", &on_delete_event>().
template <std::size_t N>
struct CallbackName {
  constexpr CallbackName(const char (&text)[N]) { std::copy_n(text, N, name); }
  char name[N];
};

inline void report_callback_failure(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "webshell: %s failed: %s\n", where, what);
}

// Runs `body`; if it throws, logs the failure under `where` and returns `fallback` instead.
template <class Body, class Result = std::invoke_result_t<Body>>
Result guarded(const char* where, Body&& body,
               std::type_identity_t<Result> fallback = Result{}) noexcept
    requires(!std::is_void_v<Result>) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    report_callback_failure(where, e.what());
  } catch (...) {
    report_callback_failure(where, "an unknown exception");
  }
  return fallback;
}

template <class Body>
void guarded(const char* where,
             Body&& body) noexcept requires std::is_void_v<std::invoke_result_t<Body>> {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    report_callback_failure(where, e.what());
  } catch (...) {
    report_callback_failure(where, "an unknown exception");
  }
}

template <CallbackName where, auto handler, auto fallback>
struct Trampoline;

template <CallbackName where, class Result, class... Args, Result (*handler)(Args...),
          auto fallback>
struct Trampoline<where, handler, fallback> {
  static Result call(Args... args) noexcept {
    if constexpr (std::is_void_v<Result>) {
      guarded(where.name, [&] { handler(args...); });
    } else {
      return guarded(
          where.name, [&] { return handler(args...); }, Result(fallback));
    }
  }
};

// The trampoline of `handler` as a GCallback. `fallback` is returned when the handler throws
// (for a gboolean signal, FALSE lets the next handler run). Inside g_signal_connect, a macro,
// the call goes in parentheses: (callback<"name", &handler>()).
template <CallbackName where, auto handler, auto fallback = 0>
GCallback callback() {
  return G_CALLBACK((&Trampoline<where, handler, fallback>::call));
}

// The same trampoline with the handler's own type, for APIs that take a typed function pointer
// (GSourceFunc, GDestroyNotify, WebKitURISchemeRequestCallback, ...).
template <CallbackName where, auto handler, auto fallback = 0>
constexpr auto callback_function() {
  return &Trampoline<where, handler, fallback>::call;
}

// Connects `handler` to `signal` of `instance` through its trampoline; `data` is the handler's
// last argument: connect<"delete-event", &on_delete_event>(window, "delete-event", this).
template <CallbackName where, auto handler, auto fallback = 0>
gulong connect(gpointer instance, const char* signal, gpointer data) {
  return g_signal_connect_data(instance, signal, callback<where, handler, fallback>(), data,
                               nullptr, GConnectFlags{});
}

// The same, with `data` owned by the connection: `free_data` (a GClosureNotify, through its
// trampoline too) releases it when the handler is disconnected or `instance` goes away.
template <CallbackName where, auto handler, auto free_data, auto fallback = 0>
gulong connect_owning(gpointer instance, const char* signal, gpointer data) {
  return g_signal_connect_data(instance, signal, callback<where, handler, fallback>(), data,
                               callback_function<where, free_data>(), GConnectFlags{});
}

// The same, for as long as `object` (the handler's last argument) lives: the handler is
// disconnected when it goes away.
template <CallbackName where, auto handler, auto fallback = 0>
gulong connect_while_alive(gpointer instance, const char* signal, gpointer object) {
  return g_signal_connect_object(instance, signal, callback<where, handler, fallback>(), object,
                                 GConnectFlags{});
}

}  // namespace webshell::gtk
