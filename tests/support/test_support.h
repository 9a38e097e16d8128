#pragma once

#include "core/bitmap.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace testing_support {

// Runs `answer` on the next modal widget (dialog or message box) that opens,
// from inside its own event loop. Call before the code that opens it.
void answerNextModal(std::function<void(QWidget* modal)> answer, int timeoutMs = 5000);

// A deterministic photo-like test picture (smooth gradients and edges).
platform::Bitmap makeTestPicture(int width, int height, platform::PixelFormat format = platform::PixelFormat::Bgr24);

// The message of the program's exception that `action` throws, or "(no error)".
std::string messageOf(const std::function<void()>& action);

// Success when the two pictures are equal; otherwise how many pixels differ
// and where the first one is, or that only the stored bytes differ.
::testing::AssertionResult samePixels(const platform::Bitmap& actual, const platform::Bitmap& expected);

// A 24-bit picture that compresses about as a real photo at quality 100
// does: smooth light, some texture and a little sensor noise. The same for
// every call with the same size.
platform::Bitmap makePhotoLikePicture(int width, int height);

// The test programs' main(): Qt on the offscreen platform (unless the caller
// chose one), the user's locale, gtest's arguments, the application object,
// then every test. `beforeTests` may register tests of its own first.
int runTestProgram(int argc, char** argv, const std::function<void()>& beforeTests = {});

}  // namespace testing_support
