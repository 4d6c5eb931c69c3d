#pragma once
// What content loading returns: a value, or one message that says what is wrong and where.
#include <optional>
#include <string>
#include <utility>

namespace eng {

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    static Result Fail(std::string message) {
        Result r;
        r.error_ = std::move(message);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace eng
