#pragma once

#include "caption/box_geometry.h"

namespace testing_support {

// The caption box as the window starts, and as opening a picture puts it back.
inline constexpr caption::Box kDefaultBox{100, 80, 225, 108};

}  // namespace testing_support
