#pragma once
// The one way every room says that something could not be done: a Failure,
// returned as std::optional<Failure> (nothing: done) where nothing else comes
// back, or in a Result<T> in place of the value it kept from being made.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvane {

// The exit statuses of a failure: a file could not be read or written (or a
// check found a fault), and bad input (options, values, files that are not
// what they should be).
constexpr int WRITE_FAILURE = 1;
constexpr int USAGE_FAILURE = 2;

// What went wrong, as the one line that says it (without "tolvane: "), and
// the exit status it ends the command with. A reader of a file also says the
// line (from 1) where it found the fault; 0 for none.
struct Failure {
    std::string message;
    int status = USAGE_FAILURE;
    int line = 0;

    static Failure usage(std::string message) { return {std::move(message), USAGE_FAILURE}; }
    static Failure write(std::string message) { return {std::move(message), WRITE_FAILURE}; }
    // An input file that does not exist or cannot be opened or read: an I/O
    // failure, as a failed write is.
    static Failure unreadable(std::string message) { return {std::move(message), WRITE_FAILURE}; }
};

// A value, or the Failure that kept it from being made.
template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return held_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(held_); }
    const T& value() const { return std::get<0>(held_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const { return std::get<1>(held_); }
    // The failure, or nothing when there is a value.
    std::optional<Failure> problem() const {
        return ok() ? std::nullopt : std::optional<Failure>(failure());
    }

  private:
    std::variant<T, Failure> held_;
};

} // namespace tolvane
