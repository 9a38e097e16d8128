/*
 * Works out a Qt input-method module from two environment variables and sets it for this process;
 * the choice itself depends only on the strings passed in.
 */
#include "core/input_method.h"

#include <cstdlib>

namespace platform {

std::string inputMethodModuleFor(std::string_view qtImModule, std::string_view xmodifiers)
{
    if (!qtImModule.empty())
        return {};
    constexpr std::string_view kPrefix = "@im=";
    const std::size_t at = xmodifiers.find(kPrefix);
    if (at == std::string_view::npos)
        return {};
    std::string_view server = xmodifiers.substr(at + kPrefix.size());
    // Cuts at a space or the next modifier, so "@im=fcitx5@x" leaves "fcitx5"; with neither
    // present the whole rest is kept.
    server = server.substr(0, server.find_first_of(" @"));
    if (server == "ibus")
        return "ibus";
    // Fcitx 5's Qt module answers to "fcitx"; without it Qt keeps compose.
    if (server == "fcitx" || server == "fcitx5")
        return "fcitx";
    return {};
}

void chooseInputMethodModule()
{
    const char* qtImModule = std::getenv("QT_IM_MODULE");
    const char* xmodifiers = std::getenv("XMODIFIERS");
    // A string_view must not be built from null, so an unset variable is passed as empty.
    const std::string module = inputMethodModuleFor(qtImModule ? qtImModule : "", xmodifiers ? xmodifiers : "");
    if (!module.empty())
        setenv("QT_IM_MODULE", module.c_str(), 0);
}

}  // namespace platform
