#pragma once

// Owners of GLib and GObject references, shared by the shell and the
// web-process extension. Header-only.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quellin {

// Owns one reference to a GObject. Construction adopts a reference the caller
// already holds (transfer full); `retain` takes a new one for borrowed
// pointers. No other code calls g_object_unref by hand.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* ptr) { return GObjectPtr(ptr); }
  static GObjectPtr retain(T* ptr) {
    if (ptr) g_object_ref(ptr);
    return GObjectPtr(ptr);
  }
  GObjectPtr(const GObjectPtr& other) : ptr_(other.ptr_) {
    if (ptr_) g_object_ref(ptr_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GObjectPtr() {
    if (ptr_) g_object_unref(ptr_);
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T* release() { return std::exchange(ptr_, nullptr); }

 private:
  explicit GObjectPtr(T* ptr) : ptr_(ptr) {}
  T* ptr_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// For strings and buffers released with g_free.
template <class T>
using GUniquePtr = std::unique_ptr<T, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GStrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace quellin
