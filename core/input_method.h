#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Qt input-method module for a session that runs IBus or Fcitx but names no
// module for Qt: on X11 Qt then falls back to plain compose, and Chinese typed
// through the input method never reaches the edit fields. `qtImModule` and
// `xmodifiers` are the values of QT_IM_MODULE and XMODIFIERS. Returns the
// module to use, or an empty string when nothing should change.
std::string inputMethodModuleFor(std::string_view qtImModule, std::string_view xmodifiers);

// Applies that choice to QT_IM_MODULE. Call before the application object exists.
void chooseInputMethodModule();

}  // namespace platform
