#pragma once
// What content loading returns: a value, or one message that says what is wrong and where.
// Result<void> is the same for operations that return nothing on success.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace eng {

// Reading the value of a failed result is a bug; it is raised (with the failure's message) rather than
// left undefined, so the frame guard reports it.
struct BadResultAccess : std::logic_error {
    using std::logic_error::logic_error;
};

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
    T& value() { return Checked(); }
    const T& value() const { return const_cast<Result*>(this)->Checked(); }
    T* operator->() { return &Checked(); }
    const T* operator->() const { return &const_cast<Result*>(this)->Checked(); }
    T& operator*() { return Checked(); }

private:
    Result() = default;
    T& Checked() {
        if (!value_) throw BadResultAccess("the value of a failed result was read: " + error_);
        return *value_;
    }
    std::optional<T> value_;
    std::string error_;
};

template <>
class Result<void> {
public:
    Result() = default;
    static Result Fail(std::string message) {
        Result r;
        r.failed_ = true;
        r.error_ = std::move(message);
        return r;
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

}  // namespace eng
