#include "telmir/core/io/storage.hpp"

#include "telmir/core/platform/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <sndfile.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace telmir {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view what, const fs::path &path, int error) {
    throw std::runtime_error(
        fmt::format("{} {}: {}", what, path.string(), std::system_category().message(error)));
}

} // namespace

// Files are written with the platform's line separator; the text itself uses '\n'.
std::string platform_lines(std::string_view text) {
#if defined(_WIN32)
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
#else
    return std::string(text);
#endif
}

namespace {

std::FILE *open_file(const fs::path &path, const char *mode) {
#if defined(_WIN32)
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

} // namespace

// Writes all bytes and makes them durable before returning; throws with the system's text.
void write_durably(const fs::path &path, std::string_view bytes) {
#if defined(_WIN32)
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("Cannot write", path, static_cast<int>(GetLastError()));
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    const int error = static_cast<int>(GetLastError());
    CloseHandle(file);
    if (!ok) {
        fail("Cannot write", path, error);
    }
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("Cannot write", path, errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            fail("Cannot write", path, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail("Cannot write", path, error);
    }
    if (::close(fd) != 0) {
        fail("Cannot write", path, errno);
    }
#endif
}

// Replaces target by source in one step.
void replace_file(const fs::path &source, const fs::path &target) {
#if defined(_WIN32)
    if (!MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("Cannot replace", target, static_cast<int>(GetLastError()));
    }
#else
    if (std::rename(source.c_str(), target.c_str()) != 0) {
        fail("Cannot replace", target, errno);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#endif
}

fs::path base_dir() {
    return data_root();
}

fs::path folders(const fs::path &root) {
    fs::path dir = root.empty() ? base_dir() : root;
    for (const char *name : {"config", "recdata", "masterdata"}) {
        std::error_code error;
        fs::create_directories(dir / name, error);
        if (error) {
            throw std::runtime_error(
                fmt::format("Cannot create folder {}: {}", (dir / name).string(), error.message()));
        }
    }
    return dir;
}

DateTime local_now() {
    const std::time_t now = std::time(nullptr);
    DateTime local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

std::string timestamp(const std::optional<DateTime> &now) {
    const DateTime t = now ? *now : local_now();
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec);
}

// ---------------------------------------------------------------------------------------
// Recorder

namespace {

SNDFILE *as_sndfile(void *wav) {
    return static_cast<SNDFILE *>(wav);
}

// Creates the file only if no file of that name exists; -1 when it does.
int create_exclusive(const fs::path &path) {
#if defined(_WIN32)
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _SH_DENYNO,
              _S_IREAD | _S_IWRITE);
    return fd;
#else
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
#endif
}

std::int16_t to_pcm16(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    // Clipped just below +1.0 so that full scale positive stays inside the 16-bit range.
    const float clipped = std::clamp(x, -1.0F, 0.999969F);
    return static_cast<std::int16_t>(clipped * 32768.0F); // truncates toward zero
}

} // namespace

Recorder::Recorder(const fs::path &root, int rate, const std::optional<DateTime> &now,
                   std::uint64_t max_data_bytes)
    : _root(folders(root)), _rate(rate), _now(now),
      _max_data_bytes(std::min(max_data_bytes, MAX_DATA_BYTES) / 2 * 2) {
    if (rate <= 0) {
        throw std::invalid_argument(fmt::format("Sample rate must be positive, got {}", rate));
    }
    if (_max_data_bytes == 0) {
        throw std::invalid_argument("A recording file must hold at least one sample");
    }
    open_next();
}

Recorder::~Recorder() {
    try {
        close();
    } catch (...) {
        // A destructor cannot report; close() explicitly to see the error.
    }
}

void Recorder::open_next() {
    // The folders are made again so that a recdata folder deleted meanwhile comes back.
    const fs::path recdata = folders(_root) / "recdata";
    fs::path candidate = recdata / (timestamp(_now) + ".wav");
    int fd = -1;
    for (int i = 1;; ++i) {
        if (!fs::exists(candidate)) {
            fd = create_exclusive(candidate);
            if (fd >= 0) {
                break;
            }
            if (errno != EEXIST) {
                fail("Cannot create", candidate, errno);
            }
        }
        candidate = recdata / fmt::format("{}-{}.wav", timestamp(_now), i);
    }
    SF_INFO info{};
    info.samplerate = _rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *wav = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (wav == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        std::error_code ignored;
        fs::remove(candidate, ignored);
        throw std::runtime_error(fmt::format("Cannot create {}: {}", candidate.string(), reason));
    }
    _wav = wav;
    _path = candidate;
    _data_bytes = 0;
}

void Recorder::write(std::span<const float> data) {
    if (_wav == nullptr) {
        return;
    }
    _samples.resize(data.size());
    std::transform(data.begin(), data.end(), _samples.begin(), to_pcm16);
    std::span<const std::int16_t> rest(_samples);
    while (!rest.empty()) {
        if (_data_bytes >= _max_data_bytes) {
            // The size fields are 32 bits: go on in a new file rather than overflow them.
            close();
            open_next();
        }
        const auto room = static_cast<std::size_t>((_max_data_bytes - _data_bytes) / 2);
        const std::size_t n = std::min(room, rest.size());
        write_samples(rest.first(n));
        rest = rest.subspan(n);
    }
}

void Recorder::write_samples(std::span<const std::int16_t> samples) {
    SNDFILE *wav = as_sndfile(_wav);
    const auto n = static_cast<sf_count_t>(samples.size());
    if (sf_write_short(wav, samples.data(), n) != n) {
        throw std::runtime_error(
            fmt::format("Cannot write {}: {}", _path.string(), sf_strerror(wav)));
    }
    _data_bytes += samples.size() * 2;
    // Keeps the RIFF and data sizes current, so the file is complete between blocks.
    sf_command(wav, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void Recorder::close() {
    if (_wav == nullptr) {
        return;
    }
    SNDFILE *wav = as_sndfile(_wav);
    _wav = nullptr;
    if (sf_close(wav) != 0) {
        throw std::runtime_error(fmt::format("Cannot close {}", _path.string()));
    }
}

// ---------------------------------------------------------------------------------------
// Transcript

namespace {

void append_to(const fs::path &path, std::string_view text) {
    std::FILE *file = open_file(path, "ab");
    if (file == nullptr) {
        fail("Cannot open", path, errno);
    }
    const std::string bytes = platform_lines(text);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        fail("Cannot write", path, written ? errno : write_error);
    }
}

} // namespace

Transcript::Transcript(const fs::path &root) : _root(folders(root)) {}

void Transcript::append(std::string_view text, const std::optional<DateTime> &now) {
    if (text.empty()) {
        return;
    }
    const DateTime t = now ? *now : local_now();
    const std::string day =
        fmt::format("{:04}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    const fs::path path = folders(_root) / "masterdata" / (day + "_ALL.txt");
    if (day != _lastday) {
        append_to(path, fmt::format("\n[{:04}-{:02}-{:02} {:02}:{:02}:{:02}]\n", t.tm_year + 1900,
                                    t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
        _lastday = day;
    }
    append_to(path, text);
}

} // namespace telmir
