#pragma once

// Real off-the-air recordings with transcripts, scored as tools/real-cw.py scores them: the
// character error rate against the transcript with spaces removed, over its segments of high
// and medium confidence ("#", "[...]" and prosigns in angle brackets match anything; segments
// of low confidence are not scored), and the characters printed where no one sends (before,
// between and after the segments) as false alarms. The decoding is aligned with the whole
// timeline of the recording, so a decoder's delay does not matter.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace telmir::bench {

struct RealRecording {
    std::string name;            // the file's stem
    std::filesystem::path audio; // <stem>.wav or <stem>.mp3 beside the transcript
    std::string transcript_json; // the transcript's text
    double tone_hz = 0.0;        // the receiver's tone: the median of the segments' own
};

// Every `<stem>.transcript.json` in `folder` that has a `<stem>.wav` (or `.mp3`) beside it, by
// name.
std::vector<RealRecording> real_recordings(const std::filesystem::path &folder);

struct RealScore {
    std::size_t scored = 0;       // reference characters scored
    std::size_t errors = 0;       // edits inside the scored segments
    std::size_t false_alarms = 0; // characters printed where no one sends
};

// Scores a decoder's text against a transcript (its JSON text).
RealScore score_transcript(std::string_view transcript_json, std::string_view decoded);

} // namespace telmir::bench
