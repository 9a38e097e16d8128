#pragma once

#include <functional>

namespace platform {

// Plays a tone of the given pitch and length and returns after it: through
// the sound card when there is one, else the display's bell. A sound device
// that does not answer is given up on instead of freezing the window.
void Beep(unsigned frequencyHz, unsigned durationMs);

// While set, beeps go to the observer instead of the speaker (tests count
// them). An empty observer restores the sound.
using BeepObserver = std::function<void(unsigned frequencyHz, unsigned durationMs)>;
void setBeepObserver(BeepObserver observer);

}  // namespace platform
