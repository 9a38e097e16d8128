#include "platform/beep.h"

#include <QApplication>
#include <alsa/asoundlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr unsigned kSampleRate = 48000;
constexpr unsigned kDeviceLatencyUs = 100'000;
// How long past the tone's own length a device may take before it counts as hung.
constexpr auto kDeviceGrace = std::chrono::milliseconds(500);

BeepObserver& beepObserver()
{
    static BeepObserver observer;
    return observer;
}

// A sine with short fades at both ends, so the speaker does not click.
std::vector<std::int16_t> toneSamples(unsigned frequencyHz, unsigned durationMs)
{
    const std::size_t count = std::size_t(kSampleRate) * durationMs / 1000;
    const std::size_t fade = std::min<std::size_t>(count / 2, kSampleRate / 500);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        double envelope = 1.0;
        if (i < fade)
            envelope = double(i) / double(fade);
        else if (count - i <= fade)
            envelope = double(count - i - 1) / double(fade);
        const double phase = 2.0 * std::numbers::pi * double(frequencyHz) * double(i) / kSampleRate;
        samples[i] = std::int16_t(std::lround(std::sin(phase) * envelope * 0.3 * 32767.0));
    }
    return samples;
}

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

bool soundCardPresent()
{
    // The library would otherwise print its complaints about missing cards.
    snd_lib_error_set_handler(&ignoreAlsaMessage);
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

bool playOnDevice(const std::vector<std::int16_t>& samples)
{
    snd_pcm_t* device = nullptr;
    if (snd_pcm_open(&device, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    const std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> closer(device, &snd_pcm_close);
    if (snd_pcm_set_params(device, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                           kDeviceLatencyUs) < 0)
        return false;
    std::size_t written = 0;
    while (written < samples.size()) {
        const snd_pcm_sframes_t result =
            snd_pcm_writei(device, samples.data() + written, samples.size() - written);
        if (result < 0) {
            if (snd_pcm_recover(device, int(result), 1) < 0)
                return false;
            continue;
        }
        written += std::size_t(result);
    }
    snd_pcm_drain(device);
    return true;
}

struct ToneRequest {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool played = false;
};

// Plays on a helper thread and waits for it, at most a little longer than the
// tone itself. False when nothing could be played.
bool playTone(unsigned frequencyHz, unsigned durationMs)
{
    static const bool hasCard = soundCardPresent();
    static std::atomic<bool> deviceHung{false};
    if (!hasCard || deviceHung)
        return false;

    auto request = std::make_shared<ToneRequest>();
    std::thread([request, samples = toneSamples(frequencyHz, durationMs)] {
        const bool played = playOnDevice(samples);
        {
            const std::lock_guard lock(request->mutex);
            request->played = played;
            request->done = true;
        }
        request->finished.notify_one();
    }).detach();

    std::unique_lock lock(request->mutex);
    const auto limit = std::chrono::milliseconds(durationMs) + kDeviceGrace;
    if (!request->finished.wait_for(lock, limit, [&] { return request->done; })) {
        // The helper may be stuck in the driver; later beeps use the bell.
        deviceHung = true;
        return true;
    }
    return request->played;
}

}  // namespace

void Beep(unsigned frequencyHz, unsigned durationMs)
{
    if (const BeepObserver& observer = beepObserver()) {
        observer(frequencyHz, durationMs);
        return;
    }
    if (!playTone(frequencyHz, durationMs))
        QApplication::beep();
}

void setBeepObserver(BeepObserver observer)
{
    beepObserver() = std::move(observer);
}

}  // namespace platform
