// The two headless checks of a built program, started from the command line instead of the
// receiver: `run` drives a real main window through its receive chain with synthetic signals,
// and `run_icon` checks the Windows taskbar identity on a real native window. Both build their
// window on a fresh temporary data root without audio start, so the installed program's data
// and the sound card are never touched, and both end with an optional JSON report and the exit
// code.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QString>

class QApplication;

namespace telmir::selftest {

// What a self-test found. Absent members are left out of the report.
struct Report {
    bool ok = false;
    std::optional<double> monitor_hz; // `run` only, on success
    std::vector<std::string> checks;  // on success: the areas covered
    std::optional<std::string> error; // on failure, and when the temporary root stayed behind
};

// The report as its file holds it: the keys version, ok, monitor_hz, checks and error in that
// order, two-space indentation, non-ASCII text as it is, numbers as the shortest text that
// reads back the same (700.0 for a whole number), no line break at the end.
std::string report_text(const Report &report);

// Frequency in Hz of the highest bin of the monitor output's spectrum at 48 kHz; the lowest
// such frequency when several bins share the highest level. Fewer than 256 samples have no
// spectrum and give no value.
std::optional<double> monitor_peak(std::span<const float> output);

// The start-up self-test: icons, artwork, catalogues, three passes of synthetic carrier through
// the receive chain with recording, filters, noise reduction and retuning, the output check
// sound and the data files. Writes the report to `report_path` unless it is empty. Returns 0
// when every check passed, else 1; also 1 when the report cannot be written, which is then
// said on standard error.
int run(QApplication &app, const QString &report_path);

// The Windows icon self-test: the taskbar identity of a real main window is installed, applied
// again once the window is shown, and verified. Report and exit code as for `run`. Off Windows
// no identity exists, so it fails there.
int run_icon(QApplication &app, const QString &report_path);

} // namespace telmir::selftest
