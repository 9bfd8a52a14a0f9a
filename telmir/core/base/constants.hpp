#pragma once

// The numbers every layer shares: the one sample rate of the program and the receive band.
// Kept below every library so that a layer needing one of them links nothing else for it.

namespace telmir {

// Sample rate in Hz of every stream, block, recording and re-analysed file.
inline constexpr int RATE = 48000;
// Default receive frequency in Hz.
inline constexpr double CARRIER = 17200.0;
// Receive frequency range in Hz.
inline constexpr int TUNE_MIN = 16500;
inline constexpr int TUNE_MAX = 17900;

} // namespace telmir
