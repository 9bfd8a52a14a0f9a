// The audio devices as PortAudio enumerates them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace telmir {

struct AudioDevice {
    int index = 0; // position in PortAudio's device list, the value the settings store
    std::string name;
    std::string host_api; // name of the device's host API ("JACK Audio Connection Kit")
    int max_input_channels = 0;
    int max_output_channels = 0;
};

// Every device in PortAudio's index order; empty when the audio library is unavailable.
// Throws AudioError when PortAudio fails to enumerate.
std::vector<AudioDevice> list_devices();

// The device at `index`. Throws AudioError ("Invalid device") for an index PortAudio does not
// know, and when the audio library is unavailable.
AudioDevice device_info(int index);

// PortAudio's default input and output devices, or no value when there is none.
std::optional<int> default_input_device();
std::optional<int> default_output_device();

} // namespace telmir
