#pragma once

#include "files/splice_error.h"

#include <string>

namespace app {

// What the error box says when a save keeping the original's quality cannot
// be made, for each reason the codec gives.
std::string keepQualityMessage(const files::SpliceError& error);

}  // namespace app
