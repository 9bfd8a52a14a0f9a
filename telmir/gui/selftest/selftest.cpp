#include "telmir/gui/selftest/selftest.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fmt/format.h>

#include "telmir/audio/audio_library.hpp"
#include "telmir/core/dsp/processor.hpp"
#include "telmir/core/io/settings_json.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/gui/common/resources.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/theme.hpp"
#include "telmir/gui/window/main_window.hpp"
#include "telmir/gui/window/window_icon.hpp"
#include "telmir/version.hpp"

namespace telmir::selftest {

namespace {

const std::vector<std::string> RUN_CHECKS{"imports",   "icon",      "window",     "FFT",
                                          "DSP",       "recording", "transcript", "output chime",
                                          "languages", "BW",        "NR",         "tuning"};
const std::vector<std::string> ICON_CHECKS{"native window icons", "taskbar app ID",
                                           "persistent taskbar icon", "relaunch command"};

// The output check button's label in each language, in the order the languages are visited;
// Japanese last, so the window ends in its source language.
const std::vector<std::pair<std::string, QString>> LANGUAGE_LABELS{
    {"en", QStringLiteral("Test OUT")},
    {"ru", QStringLiteral("Тест OUT")},
    {"ja", QStringLiteral("出力テスト")}};

constexpr double SIGNAL_AMPLITUDE = 0.1;
constexpr std::size_t SIGNAL_SAMPLES = RATE; // one second
constexpr std::size_t PASS_BLOCK = 2048;
constexpr double MONITOR_TONE = keys::TONE.fallback; // the tone of a fresh data root
constexpr double PEAK_TOLERANCE = 3.0;
// Skipped before the first pass's peak is taken: the filters are still settling there.
constexpr std::size_t SETTLED_FROM = 10000;
// After a retune the filters start from rest; half a second is left to them.
constexpr std::size_t RETUNED_FROM = 24000;
constexpr int TEST_BANDWIDTH = 100;
constexpr int TEST_NR_INDEX = 2;
constexpr double TEST_HALF_BANDWIDTH = 50.0;
constexpr int TEST_NR_LEVEL = 2;
constexpr double NR_MIN_PEAK = 0.01;
constexpr double TUNED_CARRIER = 17380.0;
constexpr std::size_t OUTPUT_FRAMES = 2048;
constexpr int OUTPUT_CHANNELS = 2;

// A check that did not hold. Its message may be empty: then only the step names it.
class CheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void check(bool condition, std::string_view message = {}) {
    if (!condition)
        throw CheckFailed(std::string(message));
}

QString qpath(const std::filesystem::path &path) {
    return QString::fromStdU16String(path.generic_u16string());
}

std::filesystem::path fspath(const QString &path) {
    return std::filesystem::path(path.toStdU16String());
}

// A number as the report writes it.
std::string number_text(double value) {
    return json_text(SettingValue(value));
}

// One test's run: the numbered step it is at, its window on its temporary data root, and the
// report. Ending it closes the window and removes the root whatever happened before.
class Session {
public:
    Session(QApplication &app, QString root_prefix)
        : _app(app), _root_prefix(std::move(root_prefix)) {}

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    ~Session() {
        // Only when ending it threw: the window must not outlive the application object.
        _window.reset();
    }

    QApplication &app() { return _app; }

    // The step that a failure from here on is laid to.
    void at(int number, std::string_view what) { _step = fmt::format("step {}: {}", number, what); }

    // A fresh temporary data root and a window on it without audio start, its receive timer
    // stopped, so that the steps alone drive the receive loop.
    MainWindow &build_window() {
        QTemporaryDir dir(QDir(QDir::tempPath()).filePath(_root_prefix + QStringLiteral("XXXXXX")));
        if (!dir.isValid())
            throw std::runtime_error("Temporary data root could not be created: " +
                                     dir.errorString().toStdString());
        dir.setAutoRemove(false);
        _root = fspath(dir.path());
        _window = std::make_unique<MainWindow>(_root, false);
        _window->timer->stop();
        return *_window;
    }

    const std::filesystem::path &root() const { return _root; }

    void close_window() {
        _window->close();
        _closed = true;
        QCoreApplication::processEvents();
    }

    // Runs the steps in `body`; any failure ends them and is described in the report.
    void conduct(const std::function<void(Session &)> &body) {
        try {
            body(*this);
        } catch (const CheckFailed &failure) {
            _fail("CheckFailed", failure.what());
        } catch (const std::exception &error) {
            _fail("Error", error.what());
        } catch (...) {
            _fail("Error", "Unknown error");
        }
    }

    void succeed(const std::vector<std::string> &checks) {
        report.ok = true;
        report.checks = checks;
    }

    // Closes the window if it is still open, removes the temporary root, writes the report
    // and gives the exit code.
    int end(const QString &report_path) {
        try {
            if (_window && !_closed)
                close_window();
        } catch (const std::exception &error) {
            _describe(fmt::format("The window could not be closed\nError: {}", error.what()));
        }
        _window.reset();
        _remove_root();
        const int code = report.ok ? 0 : 1;
        if (report_path.isEmpty()) {
            // Without a report a failure would leave nothing to say what failed.
            if (!report.ok && report.error)
                fmt::print(stderr, "{}: error: {}\n",
                           QCoreApplication::applicationName().toStdString(), *report.error);
            return code;
        }
        try {
            write_durably(fspath(report_path), report_text(report));
        } catch (const std::exception &error) {
            fmt::print(stderr, "{}: error: the self-test report could not be written: {}\n",
                       QCoreApplication::applicationName().toStdString(), error.what());
            return 1;
        }
        return code;
    }

    Report report;

private:
    void _fail(std::string_view kind, std::string_view message) {
        report.ok = false;
        report.monitor_hz.reset();
        report.checks.clear();
        _describe(fmt::format("Self-test failed at {}\n{}: {}", _step, kind, message));
    }

    void _describe(const std::string &text) {
        report.error = report.error ? *report.error + "\n" + text : text;
    }

    void _remove_root() {
        if (_root.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(_root, error);
        if (error)
            _describe(fmt::format("Temporary data root could not be removed: {}\nError: {}",
                                  _root.string(), error.message()));
    }

    QApplication &_app;
    QString _root_prefix;
    std::string _step = "the start";
    std::filesystem::path _root;
    std::unique_ptr<MainWindow> _window;
    bool _closed = false;
};

// One second of a carrier at `frequency`, computed in double precision and stored as samples.
std::vector<float> test_signal(double frequency) {
    std::vector<float> signal(SIGNAL_SAMPLES);
    for (std::size_t n = 0; n < signal.size(); ++n)
        signal[n] =
            static_cast<float>(SIGNAL_AMPLITUDE * std::sin(2.0 * std::numbers::pi * frequency *
                                                           static_cast<double>(n) / RATE));
    return signal;
}

// Feeds `signal` through the receive loop block by block as the input callback would deliver
// it, and gives the monitor output joined in order. Each tick must give back its block at
// once; a missing one ends the test instead of waiting for it.
std::vector<float> feed(MainWindow &window, std::span<const float> signal) {
    std::vector<float> output;
    output.reserve(signal.size());
    AudioBlock monitor;
    for (std::size_t start = 0, index = 1; start < signal.size(); start += PASS_BLOCK, ++index) {
        AudioBlock block(PASS_BLOCK);
        block.assign(signal.subspan(start, std::min(PASS_BLOCK, signal.size() - start)));
        if (!window.q.try_put(block))
            throw std::runtime_error(
                fmt::format("Input block {} found the input queue full", index));
        window.tick();
        if (!window.outq.try_get(monitor))
            throw std::runtime_error(
                fmt::format("No monitor block came back for input block {}", index));
        output.insert(output.end(), monitor.samples().begin(), monitor.samples().end());
    }
    return output;
}

// The monitor peak of `output` from sample `from` on; a stretch too short for a spectrum
// fails as an error of its own.
double peak_from(const std::vector<float> &output, std::size_t from) {
    const std::span<const float> stretch =
        std::span<const float>(output).subspan(std::min(from, output.size()));
    const std::optional<double> peak = monitor_peak(stretch);
    if (!peak)
        throw std::runtime_error(fmt::format(
            "The monitor output is too short for a spectrum: {} samples", output.size()));
    return *peak;
}

bool near_tone(double frequency) {
    return std::fabs(frequency - MONITOR_TONE) < PEAK_TOLERANCE;
}

bool has_file(const std::filesystem::path &folder, const QString &pattern) {
    return !QDir(qpath(folder)).entryList({pattern}, QDir::Files).isEmpty();
}

void check_resources(Session &s) {
    s.at(1, "audio library");
    check(audio_library_available(), "Audio library failed to load: " + audio_import_error());
    s.at(2, "update helper");
    check(QFileInfo(asset_path(QStringLiteral("apply_update.ps1"))).isFile(),
          "Update helper is missing");
    s.at(3, "licence");
    check(QFileInfo(license_path()).isFile(), "Common licence is missing");
}

void check_icons(Session &s, MainWindow &window) {
    s.at(5, "window icon");
    check(!window.windowIcon().isNull(), "Window icon is missing");
    s.at(6, "application icon");
    check(!s.app().windowIcon().isNull(), "Application icon is missing");
    s.at(7, "icon rendering");
    check(!window.windowIcon().pixmap(32, 32).isNull(), "Icon cannot be rendered");
    s.at(8, "About icon");
    check(!QImage(asset_path(QStringLiteral("telmir.png"))).isNull(), "About icon is missing");
    s.at(9, "background artwork");
    const auto *background = qobject_cast<const ReceiverBackground *>(window.centralWidget());
    check(background != nullptr && !background->artwork.isNull(),
          "SAQ background artwork is missing");
}

void check_languages(Session &s, MainWindow &window) {
    for (const auto &[code, label] : LANGUAGE_LABELS) {
        s.at(10, "language " + code);
        window.change_language(code);
        check(window.output_test->text() == label, "Language catalogue is missing: " + code);
        s.at(10, "user catalogue " + code);
        check(std::filesystem::is_regular_file(s.root() / "language" / (code + ".json")));
    }
}

// Steps 11 to 15; gives the monitor peak of the first pass.
double check_first_pass(Session &s, MainWindow &window) {
    s.at(11, "recording start");
    window.toggle_record();
    s.at(12, "first pass at 17200 Hz");
    const std::vector<float> output = feed(window, test_signal(CARRIER));
    s.at(13, "recording stop");
    window.toggle_record();
    s.at(14, "monitor frequency");
    const double peak = peak_from(output, SETTLED_FROM);
    check(near_tone(peak), "Unexpected monitor frequency: " + number_text(peak));
    s.at(15, "spectrum and envelope views");
    check(!window.fft->data.empty() && !window.wave->data.empty());
    return peak;
}

void check_filters(Session &s, MainWindow &window) {
    s.at(16, "BW and NR boxes");
    window.bandwidth->setCurrentIndex(window.bandwidth->findData(TEST_BANDWIDTH));
    window.nr->setCurrentIndex(TEST_NR_INDEX);
    s.at(17, "filter settings");
    check(window.proc.bandwidth() == TEST_HALF_BANDWIDTH &&
          window.nr_proc.level() == TEST_NR_LEVEL);
    s.at(18, "second pass through the noise reducer");
    const std::vector<float> output = feed(window, test_signal(CARRIER));
    float largest = 0.0f;
    bool finite = true;
    for (float x : output) {
        finite = finite && std::isfinite(x);
        largest = std::max(largest, std::fabs(x));
    }
    check(finite && static_cast<double>(largest) > NR_MIN_PEAK, "NR output is invalid");
}

void check_tuning(Session &s, MainWindow &window) {
    s.at(19, "tuning to 17380 Hz");
    window.save_frequency(TUNED_CARRIER);
    s.at(20, "third pass at 17380 Hz");
    const std::vector<float> output = feed(window, test_signal(TUNED_CARRIER));
    check(near_tone(peak_from(output, RETUNED_FROM)), "Tuning did not move the mixer");
    s.at(21, "tuned views and labels");
    check(window.fft->carrier == TUNED_CARRIER &&
          window.frequency_label->text().contains(QStringLiteral("17.380")));
}

void check_output_sound(Session &s, MainWindow &window) {
    s.at(22, "output check sound");
    AudioBlock chime(window._chime.size());
    chime.assign(window._chime);
    if (!window.testq.try_put(chime))
        throw std::runtime_error("The check sound queue is full");
    std::vector<float> buffer(OUTPUT_FRAMES * OUTPUT_CHANNELS, 0.0f);
    window.audio.output_cb(buffer.data(), OUTPUT_FRAMES, OUTPUT_CHANNELS);
    float largest = 0.0f;
    for (float x : buffer)
        largest = std::max(largest, std::fabs(x));
    check(largest > 0.0f, "Output check sound is silent");
}

void check_data_files(Session &s, MainWindow &window) {
    s.at(23, "transcript");
    window.transcript.append("TELMIR startup test");
    s.at(24, "recording file");
    check(has_file(s.root() / "recdata", QStringLiteral("*.wav")));
    s.at(25, "transcript file");
    check(has_file(s.root() / "masterdata", QStringLiteral("*_ALL.txt")));
    s.at(26, "window rendering");
    QPixmap pixmap(window.size());
    window.render(&pixmap);
    check(!pixmap.isNull());
}

void run_steps(Session &s) {
    check_resources(s);
    s.at(4, "window on a temporary data root");
    MainWindow &window = s.build_window();
    window.show();
    QCoreApplication::processEvents();
    check_icons(s, window);
    check_languages(s, window);
    const double peak = check_first_pass(s, window);
    check_filters(s, window);
    check_tuning(s, window);
    check_output_sound(s, window);
    check_data_files(s, window);
    s.at(27, "closing the window");
    s.close_window();
    s.at(28, "report");
    s.report.monitor_hz = peak;
    s.succeed(RUN_CHECKS);
}

void run_icon_steps(Session &s) {
    s.at(1, "window on a temporary data root");
    MainWindow &window = s.build_window();
    s.at(2, "taskbar identity");
    TaskbarIdentity *identity = install_taskbar_identity(window);
    check(identity != nullptr, "Windows taskbar identity could not be initialized");
    s.at(3, "identity applied again on the shown window");
    window.show();
    QCoreApplication::processEvents();
    identity->apply();
    QCoreApplication::processEvents();
    s.at(4, "window icons and properties");
    const bool verified = identity->verify();
    check(verified, "Windows icon/property check failed: " + identity->error());
    s.at(5, "report");
    s.succeed(ICON_CHECKS);
    s.at(6, "closing the window");
    s.close_window();
}

} // namespace

std::string report_text(const Report &report) {
    Settings document;
    document["version"] = VERSION;
    document["ok"] = report.ok;
    if (report.monitor_hz)
        document["monitor_hz"] = *report.monitor_hz;
    if (!report.checks.empty()) {
        SettingValue::Array checks;
        for (const std::string &name : report.checks)
            checks.emplace_back(name);
        document["checks"] = std::move(checks);
    }
    if (report.error)
        document["error"] = *report.error;
    return json_text(document);
}

std::optional<double> monitor_peak(std::span<const float> output) {
    const Spectrum s = spectrum(output, RATE);
    if (s.levels.empty())
        return std::nullopt;
    // The first of equal maxima, so ties go to the lowest frequency.
    const auto highest = std::max_element(s.levels.begin(), s.levels.end());
    return s.frequencies[static_cast<std::size_t>(highest - s.levels.begin())];
}

int run(QApplication &app, const QString &report_path) {
    Session session(app, QStringLiteral("telmir-check-"));
    session.conduct(run_steps);
    return session.end(report_path);
}

int run_icon(QApplication &app, const QString &report_path) {
    Session session(app, QStringLiteral("telmir-icon-check-"));
    session.conduct(run_icon_steps);
    return session.end(report_path);
}

} // namespace telmir::selftest
