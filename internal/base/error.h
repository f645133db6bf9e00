// Error values shared by every package: operations return their result
// together with an Error; an empty Error means success. An error carries the
// text shown to the player and may wrap the error that caused it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ostriva {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)), set_(true) {}
  // Wraps `cause`: the text already contains the cause's text (as "%w" would).
  Error(std::string text, Error cause)
      : text_(std::move(text)),
        cause_(std::make_shared<const Error>(std::move(cause))),
        set_(true) {}

  explicit operator bool() const { return set_; }
  const std::string& text() const { return text_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  bool set_ = false;
};

// A value or an error. Exactly one of the two is present.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return value_.has_value(); }
  const Error& error() const { return error_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace ostriva
