#pragma once
// A failure as text for an assertion: EXPECT_EQ(failureText(f()), "") shows
// the message of a call that failed where it should not have.

#include <optional>
#include <string>

#include "model/failure.hpp"

namespace tolvane_test {

inline std::string failureText(const std::optional<tolvane::Failure>& failure) {
    return failure ? failure->message : std::string();
}

template <class T> std::string failureText(const tolvane::Result<T>& result) {
    return result ? std::string() : result.failure().message;
}

} // namespace tolvane_test
