// A value or the failure that kept it from being made: the shape of C++23's std::expected with the
// error type fixed to Failure, so a later move to the standard type changes no caller.
#pragma once

#include "base/failure.h"

#include <optional>
#include <utility>
#include <variant>

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return held_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() { return std::get<0>(held_); }
    const T& value() const { return std::get<0>(held_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The failure; only when there is no value.
    const Failure& error() const { return std::get<1>(held_); }

    // Equal to a value when it holds one equal to it, as std::expected compares.
    template <class U> friend bool operator==(const Result& result, const U& value) {
        return result.has_value() && result.value() == value;
    }

  private:
    std::variant<T, Failure> held_;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool has_value() const { return !failure_.failed(); }
    explicit operator bool() const { return has_value(); }
    const Failure& error() const { return failure_; }

  private:
    Failure failure_;
};
