#pragma once

#include "telmir/core/decode/input_choice.hpp"
#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/recording_reader.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace telmir {

// Decodes a recording on a thread of its own, through a pipeline of its own, streaming the file
// block by block, while its owner goes on with other work and watches the progress. Construction
// starts the thread; the destructor cancels it and waits for it.
class RecordingAnalysis {
public:
    RecordingAnalysis(std::unique_ptr<RecordingReader> reader, const DecodeSettings &settings);
    // Opens the recording at `path` (its failures thrown here), then on the thread chooses its
    // kind and receive frequency as `request` asks, reading it once first when something is to
    // be found (choose_input), and decodes it with `settings` at those. The progress counts
    // what the survey reads and the decoding.
    RecordingAnalysis(const std::filesystem::path &path, const DecodeSettings &settings,
                      const InputRequest &request);
    ~RecordingAnalysis();
    RecordingAnalysis(const RecordingAnalysis &) = delete;
    RecordingAnalysis &operator=(const RecordingAnalysis &) = delete;

    // Asks the thread to stop at the next block; the text so far is dropped.
    void cancel() noexcept { _cancelled = true; }
    bool cancelled() const noexcept { return _cancelled; }
    // Cancels and waits for the thread to end.
    void stop() noexcept;
    // Whether the thread has ended, decoded, cancelled or failed.
    bool done() const noexcept { return _done; }
    // Frames decoded so far, counted in input samples whatever the pipeline computes of them,
    // and all the file holds.
    std::int64_t frames_done() const noexcept { return _frames_done; }
    std::int64_t frames() const noexcept { return _frames; }

    // Waits for the thread; returns the whole text (the held-back text of the end included), or
    // rethrows what ended the decoding. Only for an analysis that was not cancelled.
    std::string result();
    // How the recording was read: the kind and frequency chosen for it (those of the settings
    // when it was given a reader). Valid once result() returned.
    const InputChoice &choice() const noexcept { return _choice; }

private:
    void _run(const DecodeSettings &settings) noexcept;
    void _choose_and_run(const DecodeSettings &settings) noexcept;
    void _decode(const DecodeSettings &settings);

    std::unique_ptr<RecordingReader> _reader;
    std::filesystem::path _path; // opened again after a survey
    InputRequest _request;
    InputChoice _choice;
    std::int64_t _surveyed; // samples the survey reads, 0 without one
    std::int64_t _frames;
    std::atomic<bool> _cancelled = false;
    std::atomic<bool> _done = false;
    std::atomic<std::int64_t> _frames_done = 0;
    std::string _text;           // written by the thread, read after it ended
    std::exception_ptr _failure; // the same
    std::thread _thread;
};

} // namespace telmir
