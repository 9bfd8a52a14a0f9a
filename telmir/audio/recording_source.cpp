#include "telmir/audio/recording_source.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "telmir/audio/shared_audio.hpp"
#include "telmir/core/base/constants.hpp"
#include "telmir/core/io/recording_reader.hpp"

namespace telmir {

namespace {

// One block's duration, exactly: 2048 / 48000 s.
using BlockTime = std::chrono::duration<std::int64_t, std::ratio<BLOCK_FRAMES, RATE>>;

// A source that fell this far behind (a suspended machine, a stalled disk) continues from now
// instead of delivering the missed time in a burst, as a sound card would.
constexpr std::chrono::seconds MAX_LAG{1};

} // namespace

RecordingSource::RecordingSource(std::filesystem::path path, bool loop)
    : _path(std::move(path)), _loop(loop), _reader(std::make_unique<RecordingReader>(_path)) {}

RecordingSource::~RecordingSource() {
    stop();
}

void RecordingSource::start(SharedAudio &shared, std::function<void()> on_end) {
    _thread = std::thread([this, &shared, end = std::move(on_end)] { _run(shared, end); });
}

void RecordingSource::stop() noexcept {
    {
        const std::scoped_lock lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

bool RecordingSource::_wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(_mutex);
    return !_wake.wait_until(lock, deadline, [this] { return _stopping; });
}

std::size_t RecordingSource::_fill(float *block, std::size_t frames) {
    std::size_t taken = _reader->read(std::span<float>(block, frames));
    while (_loop && taken < frames) {
        // A recording cut short is not played again as if it were whole.
        if (std::optional<UserError> reason = _reader->cut_short())
            throw *reason;
        // Start again, opened afresh: a name that now leads to a FIFO or a folder is refused
        // at once instead of blocking this thread. A file without frames would loop for ever
        // on nothing, so it ends.
        _reader = std::make_unique<RecordingReader>(_path);
        const std::size_t more = _reader->read(std::span<float>(block + taken, frames - taken));
        if (more == 0)
            break;
        taken += more;
    }
    return taken;
}

// Delivers one block per block time, measured from the start so that the pace does not drift.
void RecordingSource::_run(SharedAudio &shared, const std::function<void()> &on_end) {
    std::vector<float> block(BLOCK_FRAMES);
    auto start = std::chrono::steady_clock::now();
    std::int64_t delivered = 0;
    try {
        for (;;) {
            const std::size_t taken = _fill(block.data(), block.size());
            if (taken == 0)
                break;
            // The last block of a recording is completed with silence: live blocks are whole.
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(taken), block.end(), 0.0f);
            const auto due = start + std::chrono::ceil<std::chrono::steady_clock::duration>(
                                         BlockTime(delivered + 1));
            if (!_wait_until(due))
                return;
            if (std::chrono::steady_clock::now() - due > MAX_LAG) {
                start = std::chrono::steady_clock::now();
                delivered = -1;
            }
            ++delivered;
            shared.input_cb(block.data(), block.size(), 1, 0);
            if (taken < block.size())
                break;
        }
        if (std::optional<UserError> reason = _reader->cut_short())
            throw *reason;
    } catch (const std::exception &) {
        // A file that can no longer be read ends the recording, and says why.
        _failure = std::current_exception();
    }
    _finished = true;
    if (on_end)
        on_end();
}

} // namespace telmir
