/*
 * Copies PortAudio's device records into AudioDevice values and looks up the default devices. Each
 * query first has the library initialised; if that failed, the list and defaults come back empty,
 * while device_info throws the stored error.
 */
#include "telmir/audio/devices.hpp"

#include <portaudio.h>

#include "telmir/audio/audio_error.hpp"
#include "telmir/audio/audio_library.hpp"

namespace telmir {

namespace {

// Copies the names into strings, so the result outlives PortAudio's own records.
AudioDevice describe(int index, const PaDeviceInfo &info) {
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info.hostApi);
    return {index, info.name != nullptr ? info.name : "",
            api != nullptr && api->name != nullptr ? api->name : "", info.maxInputChannels,
            info.maxOutputChannels};
}

} // namespace

std::vector<AudioDevice> list_devices() {
    if (!audio_library_available())
        return {};
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count is an error code; check_audio throws before it reaches reserve.
    if (count < 0)
        check_audio(count);
    std::vector<AudioDevice> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (PaDeviceIndex i = 0; i < count; ++i) {
        // Skipped entries shift positions: with devices 0 to 2 and no record for 1, index 2 sits
        // at position 1.
        if (const PaDeviceInfo *info = Pa_GetDeviceInfo(i); info != nullptr)
            devices.push_back(describe(i, *info));
    }
    return devices;
}

AudioDevice device_info(int index) {
    if (!audio_library_available())
        throw AudioError(audio_import_error());
    const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
    // Always throws, so a null info is never dereferenced below.
    if (info == nullptr)
        check_audio(paInvalidDevice);
    return describe(index, *info);
}

std::optional<int> default_input_device() {
    if (!audio_library_available())
        return std::nullopt;
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice)
        return std::nullopt;
    return device;
}

std::optional<int> default_output_device() {
    if (!audio_library_available())
        return std::nullopt;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice)
        return std::nullopt;
    return device;
}

} // namespace telmir
