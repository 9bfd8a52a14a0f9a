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
    _thread = std::thread([this, settings] { _run(settings); });
}

RecordingAnalysis::~RecordingAnalysis() {
    stop();
}

void RecordingAnalysis::stop() noexcept {
    cancel();
    if (_thread.joinable()) {
        _thread.join();
    }
}

void RecordingAnalysis::_run(const DecodeSettings &settings) noexcept {
    try {
        ReceivePipeline pipeline(settings);
        _text = decode_stream(*_reader, pipeline, [this](const DecodedChunk &chunk) {
            _frames_done += static_cast<std::int64_t>(chunk.samples);
            if (_cancelled) {
                throw Stopped{};
            }
        });
    } catch (const Stopped &) {
        _text.clear();
    } catch (...) {
        _failure = std::current_exception();
    }
    _reader.reset(); // the file is closed as soon as it has been read
    _done = true;
}

std::string RecordingAnalysis::result() {
    if (_thread.joinable()) {
        _thread.join();
    }
    if (_failure) {
        std::rethrow_exception(_failure);
    }
    return std::move(_text);
}

} // namespace telmir
