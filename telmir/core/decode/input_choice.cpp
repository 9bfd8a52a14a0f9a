#include "telmir/core/decode/input_choice.hpp"

#include "telmir/core/dsp/processor.hpp"
#include "telmir/core/io/recording_reader.hpp"

#include <array>

namespace telmir {

namespace {

constexpr std::size_t SURVEY_BLOCK = 8192;

} // namespace

InputKind guess_input(int rate_hz, const std::optional<KeyedLine> &antenna,
                      const std::optional<KeyedLine> &audio) {
    if (rate_hz < MIN_ANTENNA_RATE_HZ) {
        return InputKind::Audio;
    }
    if (audio && (!antenna || audio->strength_db > antenna->strength_db)) {
        return InputKind::Audio;
    }
    return InputKind::Antenna;
}

bool needs_survey(const InputRequest &request, int rate_hz) {
    if (!request.input) {
        // Below the antenna's rate the kind is known; only the tone may be sought.
        return rate_hz >= MIN_ANTENNA_RATE_HZ || !request.carrier_hz;
    }
    return *request.input == InputKind::Audio && !request.carrier_hz;
}

InputChoice choose_input(RecordingReader &reader, const InputRequest &request,
                         const SurveyObserver &observer) {
    const int rate_hz = reader.format().rate_hz;
    InputChoice choice;
    std::optional<KeyedLine> antenna_line;
    if (needs_survey(request, rate_hz)) {
        KeyedLineSurvey survey;
        std::array<float, SURVEY_BLOCK> block{};
        while (const std::size_t n = reader.read(block)) {
            survey.add(std::span<const float>(block).first(n));
            if (observer) {
                observer(reader);
            }
        }
        choice.surveyed = true;
        antenna_line = survey.strongest(ANTENNA_BAND);
        choice.tone = survey.strongest(AUDIO_BAND);
    }
    choice.input_guessed = !request.input;
    choice.input = request.input ? *request.input : guess_input(rate_hz, antenna_line, choice.tone);
    const TuningBand &band = tuning_band(choice.input);
    if (request.carrier_hz) {
        choice.carrier_hz = normalize_frequency(*request.carrier_hz, band);
    } else if (choice.input == InputKind::Audio) {
        choice.carrier_hz =
            normalize_frequency(choice.tone ? choice.tone->frequency_hz : request.audio_hz, band);
    } else {
        choice.carrier_hz = normalize_frequency(request.antenna_hz, band);
    }
    if (choice.input != InputKind::Audio) {
        choice.tone.reset();
    }
    return choice;
}

} // namespace telmir
