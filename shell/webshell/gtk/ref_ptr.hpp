// Backend-internal: RefPtr, the owner of one counted reference to a GLib-style object, with the
// object's own ref and unref functions as part of its type. Members of the backend's classes and
// objects handed from one callback to another are held in one, so that who releases a reference
// is written in the type, not in a signal handler. GObjectPtr<T> is the one for GObjects.
#pragma once

#include <glib-object.h>

#include <utility>

namespace webshell::gtk {

template <class T, auto ref_function, auto unref_function>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes over a reference the caller owns (a new object, or a *_new() result).
  static RefPtr adopt(T* object) { return RefPtr(object); }
  // Adds a reference of its own to an object owned elsewhere.
  static RefPtr ref(T* object) {
    if (object != nullptr) (void)ref_function(object);
    return RefPtr(object);
  }

  ~RefPtr() { reset(); }
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  RefPtr(const RefPtr& other) : RefPtr(ref(other.object_).release()) {}
  RefPtr& operator=(const RefPtr& other) {
    if (this != &other) *this = ref(other.object_);
    return *this;
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Drops the reference (the object may live on if others hold one).
  void reset() {
    if (object_ != nullptr) unref_function(std::exchange(object_, nullptr));
  }
  // Gives the reference up to the caller, who must release it.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit RefPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

inline void gobject_ref(gpointer object) { g_object_ref(object); }
inline void gobject_unref(gpointer object) { g_object_unref(object); }

template <class T>
using GObjectPtr = RefPtr<T, gobject_ref, gobject_unref>;

}  // namespace webshell::gtk
