#pragma once
// Owning handles for GLib objects: one reference each, dropped when the handle goes.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace fq::platform::gtk {

template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller owns ("transfer full").
  static Ref adopt(T* p) { return Ref(p); }
  // Adds a reference of its own.
  static Ref share(T* p) { return Ref(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  Ref(const Ref& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// Fills a GError out-parameter and owns what it receives.
class ErrorSlot {
 public:
  GError** out() { return &e_; }
  explicit operator bool() const { return e_ != nullptr; }
  std::string message() const { return e_ ? e_->message : "unknown error"; }
  ~ErrorSlot() {
    if (e_) g_error_free(e_);
  }

 private:
  GError* e_ = nullptr;
};

struct CharsFree {
  void operator()(char* p) const { g_free(p); }
};
using Chars = std::unique_ptr<char, CharsFree>;

}  // namespace fq::platform::gtk
