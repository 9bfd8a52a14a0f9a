#include "telmir/core/decode/input_choice.hpp"

#include "telmir/core/dsp/processor.hpp"
#include "telmir/core/io/recording_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace telmir {

namespace {

constexpr std::size_t SURVEY_BLOCK = 8192;

// The samples one whole stretch of the survey spans.
constexpr auto STRETCH_SAMPLES = static_cast<std::int64_t>(
    (KeyedLineSurvey::STRETCH_FRAMES - 1) * KeyedLineSurvey::HOP + KeyedLineSurvey::FRAME);

bool surveyed_whole(std::int64_t frames, std::int64_t stretches) {
    // A length the file does not tell (0) is read to its end.
    return frames <= stretches * STRETCH_SAMPLES;
}

// What the survey tells its observer, in samples of its planned length: a long recording's
// stretches fill the first half of it and the whole recording, when it is read after all, the
// second half, so that the progress neither goes back nor stands still whichever way the
// survey goes.
class SurveyProgress {
public:
    SurveyProgress(const SurveyObserver &observer, std::int64_t planned)
        : _observer(observer), _planned(planned) {}

    // The next reading, of `samples` samples, moves the progress from `from` to `to`.
    void phase(std::int64_t from, std::int64_t to, std::int64_t samples) {
        _from = from;
        _to = to;
        _samples = samples;
        _read = 0;
    }
    void read(std::size_t n) {
        _read += static_cast<std::int64_t>(n);
        const double share =
            _samples > 0 ? std::min(1.0, static_cast<double>(_read) / static_cast<double>(_samples))
                         : 0.0;
        _tell(_from + std::llround(share * static_cast<double>(_to - _from)));
    }
    void finish() { _tell(_planned); }

private:
    void _tell(std::int64_t done) {
        _done = std::max(_done, done);
        if (_observer) {
            _observer(_done); // also where the observer may stop the survey
        }
    }

    const SurveyObserver &_observer;
    std::int64_t _planned;
    std::int64_t _from = 0;
    std::int64_t _to = 0;
    std::int64_t _samples = 0;
    std::int64_t _read = 0;
    std::int64_t _done = 0;
};

// Adds up to `samples` samples from where the reader stands, telling `told` after each block;
// false when the recording ended first.
template <typename Told>
bool add_from(RecordingReader &reader, std::int64_t samples, KeyedLineSurvey &survey,
              const Told &told) {
    std::array<float, SURVEY_BLOCK> block{};
    while (samples > 0) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(samples, static_cast<std::int64_t>(block.size())));
        const std::size_t n = reader.read(std::span(block).first(want));
        if (n == 0) {
            return false;
        }
        survey.add(std::span<const float>(block).first(n));
        samples -= static_cast<std::int64_t>(n);
        told(n);
    }
    return true;
}

bool found_keying(const KeyedLineSurvey &survey) {
    return survey.strongest(ANTENNA_BAND) || survey.strongest(AUDIO_BAND);
}

// The whole recording, or `stretches` stretches of a long one, the first at its start and the
// last at its end. Where the stretches hold no keyed line in either band (a short transmission
// between them), the whole recording is read after all, so that what the survey finds is
// never less than reading it whole would.
void survey_recording(RecordingReader &reader, std::int64_t stretches,
                      const SurveyObserver &observer, std::optional<KeyedLineSurvey> &survey) {
    const std::int64_t frames = reader.frames();
    const std::int64_t planned = survey_length(frames, stretches);
    SurveyProgress progress(observer, planned);
    const auto whole = [&] {
        survey.emplace();
        add_from(reader, std::numeric_limits<std::int64_t>::max(), *survey,
                 [&](std::size_t n) { progress.read(n); });
    };
    if (surveyed_whole(frames, stretches)) {
        progress.phase(0, planned, frames);
        whole();
        progress.finish();
        return;
    }
    survey.emplace();
    progress.phase(0, planned / 2, planned);
    const std::int64_t room = frames - STRETCH_SAMPLES;
    for (std::int64_t i = 0; i < stretches; ++i) {
        reader.skip_to(room * i / (stretches - 1));
        survey->interrupt();
        if (!add_from(reader, STRETCH_SAMPLES, *survey, [&](std::size_t n) { progress.read(n); })) {
            break;
        }
    }
    if (!found_keying(*survey) && reader.rewind()) {
        progress.phase(planned / 2, planned, frames);
        whole();
    }
    progress.finish();
}

} // namespace

std::int64_t survey_length(std::int64_t frames, std::int64_t stretches) {
    return surveyed_whole(frames, stretches) ? frames : stretches * STRETCH_SAMPLES;
}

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
                         const SurveyObserver &observer, std::int64_t stretches) {
    const int rate_hz = reader.format().rate_hz;
    InputChoice choice;
    std::optional<KeyedLine> antenna_line;
    if (needs_survey(request, rate_hz)) {
        std::optional<KeyedLineSurvey> survey;
        survey_recording(reader, stretches, observer, survey);
        choice.surveyed = true;
        antenna_line = survey->strongest(ANTENNA_BAND);
        choice.tone = survey->strongest(AUDIO_BAND);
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
