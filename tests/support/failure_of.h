#pragma once
// What a failing call said: the message of the exception it threw.

#include <functional>
#include <optional>
#include <string>

namespace pelmox::test {

// The message of the `Error` that `action` throws; nothing when it throws none. Any
// other exception goes on to the test, which fails on it.
template <class Error>
[[nodiscard]] std::optional<std::string> failure_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace pelmox::test
