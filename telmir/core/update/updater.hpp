// Replacing the packaged executable from a distribution ZIP: the archive is checked, the new
// executable staged beside the running one with a manifest and the update script, and the
// script started as a process of its own that finishes the job after the program has closed.
#pragma once

#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/update/update_launch.hpp"
#include "telmir/core/update/zip_archive.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace telmir {

// Refusals of the update, each a source text that the window translates.
inline constexpr std::string_view UNSUPPORTED_RUN =
    "ZIPによるEXE更新はビルド済みWindows版のみ対応です。";
inline constexpr std::string_view UNSAFE_PATH = "安全でないZIP内のパスを検出しました。";
inline constexpr std::string_view FOLDER_FORM =
    "フォルダー形式のEXEには対応していません。正式な1ファイル版ZIPを選んでください。";
inline constexpr std::string_view NOT_ONE_EXECUTABLE =
    "TELMIR.exeが1つだけ含まれる配布ZIPを選んでください。";
inline constexpr std::string_view NOT_AN_EXE = "Windows EXE形式ではありません。";

inline constexpr std::string_view EXECUTABLE_NAME = "TELMIR.exe";
inline constexpr std::string_view MANIFEST_NAME = "update.json";
inline constexpr std::string_view STAGING_PREFIX = "update-";

// Largest executable staged: a ZIP that declares more holds no TELMIR.exe of this program
// (some tens of MB), and staging it would fill the disk beside the program.
inline constexpr std::uint64_t MAX_EXECUTABLE_BYTES = std::uint64_t{512} << 20;

// A refusal of the update or a failure of it, as a source text the window translates.
class UpdateError : public UserError {
public:
    explicit UpdateError(std::string_view text, NamedValues values = {})
        : UserError(text, std::move(values)) {}
};

// The staging was cancelled; nothing staged remains.
class UpdateCancelled : public std::runtime_error {
public:
    UpdateCancelled() : std::runtime_error("The update was cancelled") {}
};

// Watched from another thread while prepare_update copies the executable: the bytes staged of
// the total, and a cancel that ends the staging at the next chunk.
class StagingProgress {
public:
    void cancel() noexcept { _cancelled = true; }
    bool cancelled() const noexcept { return _cancelled; }
    std::uint64_t done() const noexcept { return _done; }
    std::uint64_t total() const noexcept { return _total; }

    // For prepare_update.
    void start(std::uint64_t total) noexcept { _total = total; }
    void add(std::uint64_t bytes) noexcept { _done += bytes; }

private:
    std::atomic<bool> _cancelled = false;
    std::atomic<std::uint64_t> _done = 0;
    std::atomic<std::uint64_t> _total = 0;
};

// Whether this run can update itself: only the packaged program on Windows can.
bool updates_supported() noexcept;

// The member that holds the new executable: the only file member named TELMIR.exe in any
// letter case at any depth. Throws UpdateError at the first member with an unsafe path, inside
// a folder named _internal or encrypted, when there is not exactly one such executable, and
// when it declares more than MAX_EXECUTABLE_BYTES.
ZipMember validate_archive(const ZipArchive &archive);

// Stages the new executable of the ZIP at `zip` for replacing `executable`: a new folder
// "update-..." beside it with TELMIR.exe, apply_update.ps1 and update.json; returns the
// manifest's path. `process_id` goes into the manifest (this process's id when none). The copy
// is bounded by the size the member declares and reported to `progress`, whose cancel ends it
// with UpdateCancelled. On any failure nothing staged remains.
std::filesystem::path prepare_update(const std::filesystem::path &zip,
                                     const std::filesystem::path &executable,
                                     std::optional<std::uint64_t> process_id = std::nullopt,
                                     StagingProgress *progress = nullptr);

// The manifest's bytes: the four members in this order, two-space indentation, no line break
// at the end.
std::string manifest_json(const std::filesystem::path &target,
                          const std::filesystem::path &incoming, std::string_view sha256,
                          std::uint64_t process_id);

} // namespace telmir
