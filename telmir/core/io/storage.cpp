/*
 * Keeps the daily transcript under a data root, together with the folder and time helpers it
 * needs. An append takes the day from the given or current time, converts the line breaks and
 * hands the bytes to append_to_own_file. When that declines, whatever stands under the day's name
 * is renamed aside and the append is tried once more. A Transcript carries two things between
 * calls: the last day it wrote, which decides when a header is due, and the last path moved aside.
 */
#include "telmir/core/io/storage.hpp"

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/local_time.hpp"
#include "telmir/core/platform/paths.hpp"

#include <stdexcept>
#include <system_error>

#include <fmt/core.h>

namespace telmir {

namespace fs = std::filesystem;

// Files are written with the platform's line separator; the text itself uses '\n'.
std::string platform_lines(std::string_view text) {
    const std::string_view separator = line_separator();
    if (separator == "\n") {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each '\n' is replaced on its own, so "a\nb" with a "\r\n" separator grows from three
        // bytes to four.
        if (c == '\n') {
            out += separator;
        } else {
            out += c;
        }
    }
    return out;
}

fs::path base_dir() {
    return data_root();
}

fs::path folders(const fs::path &root) {
    fs::path dir = root.empty() ? base_dir() : root;
    for (const char *name : {"config", "recdata", "masterdata"}) {
        std::error_code error;
        // The error_code form reports no error for a folder that already exists, so repeated calls
        // are harmless.
        fs::create_directories(dir / name, error);
        if (error) {
            throw std::runtime_error(
                fmt::format("Cannot create folder {}: {}", (dir / name).string(), error.message()));
        }
    }
    return dir;
}

DateTime local_now() {
    return local_time(std::time(nullptr));
}

std::string timestamp(const std::optional<DateTime> &now) {
    const DateTime t = now ? *now : local_now();
    // tm_year counts from 1900 and tm_mon from 0: 124, 2, 5 with 07:08:09 gives "20240305-070809".
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec);
}

// ---------------------------------------------------------------------------------------
// Transcript

namespace {

constexpr int ASIDE_NAMES = 1000;

// A free name beside `path` for what stood in the transcript's place.
fs::path aside_name(const fs::path &path) {
    for (int i = 1; i <= ASIDE_NAMES; ++i) {
        fs::path aside = path;
        aside += i == 1 ? std::string(".moved") : fmt::format(".moved-{}", i);
        std::error_code error;
        // symlink_status does not follow links, so a dangling link counts as taken. A failed
        // lookup is not not_found either, and that name is skipped.
        if (fs::symlink_status(aside, error).type() == fs::file_type::not_found) {
            return aside;
        }
    }
    throw SystemFileError("Cannot move aside", path, "no free name beside it", false);
}

} // namespace

void Transcript::_append_to_day(const fs::path &path, std::string_view text) {
    const std::string bytes = platform_lines(text);
    if (append_to_own_file(path, bytes)) {
        return;
    }
    // A folder of that name is the user's, not a stray file: it is never moved.
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::directory) {
        throw SystemFileError("Cannot write", path, "is a folder", false);
    }
    // rename moves a link itself, never what it leads to.
    const fs::path aside = aside_name(path);
    replace_file(path, aside);
    _moved_aside = aside;
    // The second refusal throws instead of moving again, so one call moves at most one thing
    // aside.
    if (!append_to_own_file(path, bytes)) {
        throw SystemFileError("Cannot write", path, "not a file of the transcript's own", false);
    }
}

Transcript::Transcript(const fs::path &root) : _root(folders(root)) {}

void Transcript::append(std::string_view text, const std::optional<DateTime> &now) {
    if (text.empty()) {
        return;
    }
    const DateTime t = now ? *now : local_now();
    const std::string day =
        fmt::format("{:04}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    // The folders are made again on every append, so one deleted while the program runs comes
    // back.
    const fs::path path = folders(_root) / "masterdata" / (day + "_ALL.txt");
    if (day != _lastday) {
        _append_to_day(path,
                       fmt::format("\n[{:04}-{:02}-{:02} {:02}:{:02}:{:02}]\n", t.tm_year + 1900,
                                   t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
        // Set only after the header is written: if that throws, the next append tries the header
        // again.
        _lastday = day;
    }
    _append_to_day(path, text);
}

} // namespace telmir
