// Every key of the settings file, described once: its name, its JSON type, its default, its
// limits and who writes it. The program reads and writes the settings map only through these
// keys, so a key's default or limits stand in one place; a key the program does not know stays
// in the map untouched, in its place.
//
// A value of a type the key does not take (a hand-edited text for a number, a number for a
// boolean) reads as the key's default, and so does JSON null, which for every key but the two
// devices is a value of the wrong type; for the devices null is the normal value for none.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "telmir/core/base/constants.hpp"
#include "telmir/core/base/tuning_band.hpp"
#include "telmir/core/io/settings_map.hpp"

namespace telmir {

// What a read does with a whole number beyond a key's limits.
enum class Beyond {
    Clamp, // gives the nearer limit, as the key's control shows it
    Keep,  // gives it as stored: its reader refuses it itself
};

// A whole number: a JSON number truncated toward zero, beyond the int range saturated.
struct IntSetting {
    std::string_view name;
    int fallback;
    int min;
    int max;
    Beyond beyond = Beyond::Clamp;

    constexpr int limited(int value) const { return std::clamp(value, min, max); }
};

// One of a few whole numbers; a number equal to none of them (100.0 counts as 100) reads as
// the default.
struct ChoiceSetting {
    std::string_view name;
    int fallback;
    std::span<const int> choices;
};

struct BoolSetting {
    std::string_view name;
    bool fallback;
};

struct TextSetting {
    std::string_view name;
    std::string_view fallback;
};

// A PortAudio device index, or no value (null, and anything that is not a whole number in the
// int range) for none chosen.
struct DeviceSetting {
    std::string_view name;
};

// A receive frequency in hertz, written as a JSON number with a fraction ("17200.0"). Reads a
// number, a text that reads as one, or true/false as 1 and 0; anything else, and a value that
// is not finite, as the default. Rounding and clamping into the tuning band are the chain's
// (normalize_frequency), which every reader passes it through.
struct FrequencySetting {
    std::string_view name;
    double fallback;
};

// A mark that something has been done once: set by any value that counts as true (true, a
// number other than 0, a non-empty text, array or object), written as true.
struct MarkSetting {
    std::string_view name;
};

// Full receive bandwidths in hertz that the BW box offers.
inline constexpr std::array<int, 5> BANDWIDTHS_HZ{50, 100, 220, 500, 1000};
// The spectrum view's choices: time constants of its average in ms (0: none), FFT lengths in
// samples (5.9, 2.9, 1.5 and 0.73 Hz per bin at 48 kHz) and level ranges (0: automatic).
inline constexpr std::array<int, 6> SPECTRUM_AVERAGES_MS{0, 500, 1000, 2000, 5000, 10000};
inline constexpr std::array<int, 4> SPECTRUM_LENGTHS{8192, 16384, 32768, 65536};
inline constexpr std::array<int, 4> SPECTRUM_RANGES{0, 1, 2, 3};

namespace keys {

// One line a key: name, default and limits, then who writes it and when the map is saved
// after it ("saved" alone: at once; every save writes the whole map).
// clang-format off
inline constexpr DeviceSetting INPUT{"input"};                          // audio dialog OK; saved
inline constexpr DeviceSetting OUTPUT{"output"};                        // audio dialog OK; saved
// A channel beyond 0..1 shows in the dialog as the nearer one; the input stream opens with the
// stored one and reports that the device lacks it.
inline constexpr IntSetting CHANNEL{"channel", 0, 0, 1, Beyond::Keep};  // audio dialog OK; saved
inline constexpr IntSetting TONE{"tone", 700, 400, 1000};               // audio dialog OK; saved
// Any other text selects "ja" (Language).
inline constexpr TextSetting LANGUAGE{"language", "ja"};                // Language menu; saved
inline constexpr BoolSetting MUTE{"mute", false};         // false with the mark below; at close
// Set once at start, with MUTE false, and saved: a first start has the monitor on.
inline constexpr MarkSetting MUTE_DEFAULT_OFF_APPLIED{"mute_default_off_applied"};
inline constexpr ChoiceSetting BANDWIDTH{"bandwidth", 220, BANDWIDTHS_HZ}; // BW or NR box; saved
inline constexpr IntSetting NR{"nr", 0, 0, 3};                          // BW or NR box; saved
// The normalised value at start and every tuning into the map; saved on a committed gesture.
inline constexpr FrequencySetting CARRIER{"carrier", telmir::CARRIER};
inline constexpr IntSetting VOLUME{"volume", 50, 0, 100};               // at close
inline constexpr IntSetting GAIN{"gain", 100, 0, 200};                  // at close
inline constexpr BoolSetting AUTO{"auto", true};                        // at close
inline constexpr IntSetting WPM{"wpm", 12, 5, 40};                      // at close
// "standard" or "precise"; any other text selects "precise" (decoder_kind).
inline constexpr TextSetting DECODER{"decoder", "precise"};          // decoder box, saved; close
inline constexpr BoolSetting NB{"nb", false};                           // NB box; saved
inline constexpr BoolSetting WATERFALL{"waterfall", true};              // Settings menu; saved
inline constexpr BoolSetting MONITOR_AGC{"monitor_agc", true};          // AGC box; saved
// The spectrum view (Settings menu; saved): its average, peak hold, resolution and range.
inline constexpr ChoiceSetting SPECTRUM_AVERAGE{"spectrum_average_ms", 1000, SPECTRUM_AVERAGES_MS};
inline constexpr BoolSetting SPECTRUM_PEAK_HOLD{"spectrum_peak_hold", false};
inline constexpr ChoiceSetting SPECTRUM_LENGTH{"spectrum_fft", 16384, SPECTRUM_LENGTHS};
inline constexpr ChoiceSetting SPECTRUM_RANGE{"spectrum_range", 0, SPECTRUM_RANGES};
// "antenna" or "audio" (a receiver's audio); any other text selects "antenna" (input_kind).
// Written only when the Settings menu changes it, so a file of the antenna's stays as it was.
inline constexpr TextSetting INPUT_KIND{"input_kind", "antenna"};       // Settings menu; saved
// Receiver audio's receive frequency, kept apart from the antenna's `carrier` so that each kind
// comes back to its own; written as `carrier` is while receiver audio is received.
inline constexpr FrequencySetting AUDIO_CARRIER{"audio_carrier", telmir::AUDIO_CARRIER};
// The window's place and size (not maximised) and whether it is maximised, kept at close once
// it has been shown; a width or height of 0 or none means the size fitted to the screen.
inline constexpr IntSetting WINDOW_X{"window_x", 0, -100000, 100000};   // at close
inline constexpr IntSetting WINDOW_Y{"window_y", 0, -100000, 100000};   // at close
inline constexpr IntSetting WINDOW_WIDTH{"window_width", 0, 0, 100000}; // at close
inline constexpr IntSetting WINDOW_HEIGHT{"window_height", 0, 0, 100000}; // at close
inline constexpr BoolSetting WINDOW_MAXIMIZED{"window_maximized", false}; // at close
// clang-format on

} // namespace keys

// The value stored under the key, as the key reads it.
int stored(const Settings &cfg, const IntSetting &key);
int stored(const Settings &cfg, const ChoiceSetting &key);
bool stored(const Settings &cfg, const BoolSetting &key);
std::string stored(const Settings &cfg, const TextSetting &key);
std::optional<int> stored(const Settings &cfg, const DeviceSetting &key);
double stored(const Settings &cfg, const FrequencySetting &key);
bool stored(const Settings &cfg, const MarkSetting &key);

// Sets the key in the map: in its place when present, else at the end. Saving is the caller's.
void store(Settings &cfg, const IntSetting &key, int value);
void store(Settings &cfg, const ChoiceSetting &key, int value);
void store(Settings &cfg, const BoolSetting &key, bool value);
void store(Settings &cfg, const TextSetting &key, std::string_view value);
void store(Settings &cfg, const DeviceSetting &key, std::optional<int> value);
void store(Settings &cfg, const FrequencySetting &key, double value);
void store(Settings &cfg, const MarkSetting &key);

} // namespace telmir
