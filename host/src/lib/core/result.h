#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quellin::core {

// A value or an error message. Fallible functions return this instead of
// throwing, so nothing unwinds through a GLib callback.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  static Result error(std::string message) { return Result(ErrorTag{}, std::move(message)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error_message() const { return std::get<1>(v_); }

 private:
  struct ErrorTag {};
  Result(ErrorTag, std::string message) : v_(std::in_place_index<1>, std::move(message)) {}
  std::variant<T, std::string> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace quellin::core
