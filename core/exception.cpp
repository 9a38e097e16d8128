/*
 * Fills a message pattern by plain text search, not printf: the first placeholder is replaced, a
 * pattern without one comes back unchanged, and a "%s" inside the argument stays as it is.
 */
#include "core/exception.h"

#include <string_view>

namespace platform {

namespace {

std::string replaceFirst(std::string_view pattern, std::string_view token, std::string_view value)
{
    std::string result(pattern);
    if (const auto at = result.find(token); at != std::string::npos)
        result.replace(at, token.size(), value);
    return result;
}

}  // namespace

std::string formatMessage(const char* pattern, const std::string& argument)
{
    return replaceFirst(pattern, "%s", argument);
}

std::string formatMessage(const char* pattern, long long argument)
{
    return replaceFirst(pattern, "%d", std::to_string(argument));
}

}  // namespace platform
