#pragma once

namespace telmir {

// Shown in the window title, on the About page and in every self-test report.
inline constexpr const char *VERSION = "0.93";

} // namespace telmir
