// Lists the audio devices as TELMIR numbers them (the indices its settings store): index, name,
// host API, input and output channels, separated by tabs.
#include <cstdio>

#include <fmt/format.h>

#include "telmir/audio/audio_library.hpp"
#include "telmir/audio/devices.hpp"

int main() {
    if (!telmir::audio_library_available()) {
        fmt::print(stderr, "telmir-audio-devices: {}\n", telmir::audio_import_error());
        return 1;
    }
    try {
        for (const telmir::AudioDevice &device : telmir::list_devices())
            fmt::print("{}\t{}\t{}\t{}\t{}\n", device.index, device.name, device.host_api,
                       device.max_input_channels, device.max_output_channels);
    } catch (const std::exception &error) {
        fmt::print(stderr, "telmir-audio-devices: {}\n", error.what());
        return 1;
    }
    return 0;
}
