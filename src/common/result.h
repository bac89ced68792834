#pragma once
// A value or an error message. Operations across module boundaries return
// this instead of throwing: the error text is passed up unchanged and the
// caller that logs it adds its own prefix.
#include <string>
#include <utility>
#include <variant>

namespace fennic {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool ok_ = true;
};

}  // namespace fennic

// Passing a failure up unchanged, from a function that returns a Result of
// its own. FENNIC_TRY(name, expression) declares `name` holding the result,
// which past the line is a success; FENNIC_CHECK(expression) is for a result
// whose value is not needed.
#define FENNIC_TRY(name, ...) \
    auto name = (__VA_ARGS__);    \
    if (!name) return ::fennic::make_error(name.error())

#define FENNIC_CHECK(...)                                                   \
    do {                                                                    \
        if (auto fennic_checked_ = (__VA_ARGS__); !fennic_checked_)         \
            return ::fennic::make_error(fennic_checked_.error());          \
    } while (false)
