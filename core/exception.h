#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The program's own error: its message is what the user sees in the error box.
// Messages are UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// printf-style "%s"/"%d" filling for the program's fixed message texts.
std::string formatMessage(const char* pattern, const std::string& argument);
std::string formatMessage(const char* pattern, long long argument);

}  // namespace platform
