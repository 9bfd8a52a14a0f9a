/*
 * Runs the decoding of one recording on a worker thread, which stores either a text or a captured
 * exception and sets the done flag last. Given a path, the worker first settles the input kind and
 * frequency and then decodes. The owner shares only atomics with the running worker; text, failure
 * and choice may be read once the thread has been joined.
 */
#include "telmir/core/decode/recording_analysis.hpp"

#include <stdexcept>
#include <utility>

namespace telmir {

namespace {

// Thrown from the block observer to leave the decoding loop early.
struct Stopped {};

} // namespace

RecordingAnalysis::RecordingAnalysis(std::unique_ptr<RecordingReader> reader,
                                     const DecodeSettings &settings)
    : _reader(std::move(reader)), _frames(_reader->frames()) {
    _choice.input = settings.input;
    _choice.carrier_hz = settings.carrier_hz;
    _thread = std::thread([this, settings] { _run(settings); });
}

// The frame total builds on the survey length, which needs the open reader, so the members must
// stay declared in this order. A survey of 1000 frames before a file of 5000 makes a total of
// 6000.
RecordingAnalysis::RecordingAnalysis(const std::filesystem::path &path,
                                     const DecodeSettings &settings, const InputRequest &request)
    : _reader(std::make_unique<RecordingReader>(path)), _path(path), _request(request),
      _surveyed(needs_survey(request, _reader->format().rate_hz) ? survey_length(_reader->frames())
                                                                 : 0),
      _frames(_surveyed + _reader->frames()) {
    // The settings are captured by value, because the caller's object may be gone while the thread
    // still runs.
    _thread = std::thread([this, settings] { _choose_and_run(settings); });
}

RecordingAnalysis::~RecordingAnalysis() {
    stop();
}

void RecordingAnalysis::stop() noexcept {
    cancel();
    // After result() or an earlier stop() nothing is left to join, so repeated calls do no harm.
    if (_thread.joinable()) {
        _thread.join();
    }
}

void RecordingAnalysis::_run(const DecodeSettings &settings) noexcept {
    try {
        _decode(settings);
    } catch (const Stopped &) {
        _text.clear();
    } catch (...) {
        _failure = std::current_exception();
    }
    _reader.reset(); // the file is closed as soon as it has been read
    // Set last, so whoever sees done() true also finds the outcome stored and the reader released.
    _done = true;
}

void RecordingAnalysis::_choose_and_run(const DecodeSettings &settings) noexcept {
    try {
        _choice = choose_input(*_reader, _request, [this](std::int64_t surveyed) {
            _frames_done = surveyed;
            if (_cancelled) {
                throw Stopped{};
            }
        });
        if (_choice.surveyed) {
            _frames_done = _surveyed;
            // The survey has used up the reader, so decoding needs a fresh one from the start of
            // the file.
            _reader = std::make_unique<RecordingReader>(_path);
        }
        DecodeSettings chosen = settings;
        chosen.input = _choice.input;
        chosen.carrier_hz = _choice.carrier_hz;
        _decode(chosen);
    } catch (const Stopped &) {
        _text.clear();
    } catch (...) {
        _failure = std::current_exception();
    }
    _reader.reset();
    _done = true;
}

void RecordingAnalysis::_decode(const DecodeSettings &settings) {
    ReceivePipeline pipeline(settings);
    _text = decode_stream(*_reader, pipeline, [this](const DecodedChunk &chunk) {
        _frames_done += static_cast<std::int64_t>(chunk.samples);
        if (_cancelled) {
            throw Stopped{};
        }
    });
}

std::string RecordingAnalysis::result() {
    if (_thread.joinable()) {
        _thread.join();
    }
    if (_failure) {
        std::rethrow_exception(_failure);
    }
    // Moves the text out, so only the first call can count on getting it.
    return std::move(_text);
}

} // namespace telmir
