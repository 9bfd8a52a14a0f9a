/*
 * Checks a distribution ZIP, then stages its executable in a new folder beside the installed one,
 * together with the update script and a JSON manifest. prepare_update sets the order: the target
 * must exist, validate_archive picks the one matching member and its first two bytes are tested,
 * all before anything is written. Once the staging folder exists, a failure or a cancel during the
 * copy leads to its removal. The manifest comes last, since it needs the digest of the staged
 * executable.
 */
#include "telmir/core/update/updater.hpp"

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/update/sha256.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace telmir {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CHUNK = 64 * 1024;
constexpr int STAGING_ATTEMPTS = 100;
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// std::equal with both end iterators compares lengths as well, so a shorter b is unequal and is
// not read past its end.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

std::string utf8(const fs::path &path) {
    // On Windows path.string() would give the narrow code page; u8string gives UTF-8, copied here
    // from char8_t to char.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The name with "\" read as "/", cut at "/", without empty and "." components.
std::vector<std::string> components(const std::string &name) {
    std::vector<std::string> parts;
    std::string part;
    // The added "/" closes the last component: "a\b//./TELMIR.exe" gives a, b and TELMIR.exe. A
    // ".." stays in, for check_member to refuse.
    for (const char c : name + '/') {
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    }
    return parts;
}

void check_member(const std::string &name, const std::vector<std::string> &parts) {
    // Read from the raw name, since components drops the empty part before a leading slash: "/a"
    // and "a" both give just a.
    const bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
    const bool unsafe = absolute || std::any_of(parts.begin(), parts.end(), [](const auto &part) {
                            return part == ".." || part.find(':') != std::string::npos;
                        });
    if (unsafe)
        throw UpdateError(UNSAFE_PATH);
    if (std::any_of(parts.begin(), parts.end(),
                    [](const auto &part) { return equal_ignoring_case(part, "_internal"); }))
        throw UpdateError(FOLDER_FORM);
}

fs::path staging_folder(const fs::path &beside) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < STAGING_ATTEMPTS; ++attempt) {
        char suffix[9];
        std::snprintf(suffix, sizeof(suffix), "%08x", static_cast<unsigned>(random()));
        fs::path folder = beside / (std::string(STAGING_PREFIX) + suffix);
        // create_directory returns false when the folder exists already, so a taken name leads to
        // another draw; other errors throw.
        if (fs::create_directory(folder))
            return folder;
    }
    throw std::runtime_error("Cannot create a staging folder in " + utf8(beside));
}

void require_exe_header(const ZipArchive &archive, const ZipMember &member) {
    std::array<char, 2> head{};
    // A member of fewer than two bytes fails on the count. The reader is a temporary, so
    // copy_member later opens the member afresh and starts at its first byte.
    if (archive.open(member.index).read(head) != head.size() || head[0] != 'M' || head[1] != 'Z')
        throw UpdateError(NOT_AN_EXE);
}

// Streams the member into a new file, never past the size the directory declares (a member
// whose data goes on would fill the disk), told to `progress` chunk by chunk.
void copy_member(const ZipArchive &archive, const ZipMember &member, const fs::path &to,
                 StagingProgress *progress) {
    const std::uint64_t declared = archive.info(member.index).size;
    if (progress)
        progress->start(declared);
    ZipMemberReader reader = archive.open(member.index);
    std::optional<SystemFile> out = create_new_file(to);
    if (!out)
        throw SystemFileError("Cannot create", to, "the name is taken", false);
    std::vector<char> chunk(CHUNK);
    std::uint64_t written = 0;
    for (;;) {
        if (progress && progress->cancelled())
            throw UpdateCancelled();
        const std::size_t n = reader.read(chunk);
        if (n == 0)
            break;
        written += n;
        // Tested before the write. With 100000 bytes declared, chunks of 65536 and 34464 add up to
        // 100000 and pass; a member one byte longer gives 100001 and throws with only the first
        // chunk written.
        if (written > declared)
            throw UpdateError(
                tr_source("{name}: ZIP内の {member} が目次に書かれた大きさ "
                          "({size} バイト) を超えています。ZIPが壊れています。"),
                {{"name", archive.display_name()}, {"member", member.name}, {"size", declared}});
        out->write(std::string_view(chunk.data(), n));
        if (progress)
            progress->add(n);
    }
    out->sync_and_close();
}

// The packaged script is a few kilobytes; one of many megabytes is none the build made.
constexpr std::size_t MAX_SCRIPT_BYTES = std::size_t{1} << 20;

// The bytes only: no permissions or times of the packaged file come along. Read only as a
// regular file: a FIFO in the script's place would block the staging for ever.
void copy_content(const fs::path &from, const fs::path &to) {
    // Read whole before the new file is created, so a refused source leaves no empty copy.
    const FileBytes script = read_regular_file(from, MAX_SCRIPT_BYTES);
    switch (script.result) {
    case FileRead::Done:
        break;
    case FileRead::Missing:
        throw SystemFileError("Cannot read", from, std::strerror(ENOENT), true);
    case FileRead::NotRegular:
        throw SystemFileError("Cannot read", from, "not a regular file", false);
    case FileRead::TooLarge:
        throw SystemFileError("Cannot read", from, "larger than 1 MB", false);
    case FileRead::Failed:
        throw SystemFileError("Cannot read", from, std::strerror(EIO), false);
    }
    std::optional<SystemFile> out = create_new_file(to);
    if (!out)
        throw SystemFileError("Cannot create", to, "the name is taken", false);
    out->write(script.bytes);
    out->sync_and_close();
}

} // namespace

bool updates_supported() noexcept {
    try {
        return run_kind() == RunKind::Packaged && can_start_windows_command_lines();
    } catch (...) {
        return false; // the program's own path is unknown: nothing to replace
    }
}

ZipMember validate_archive(const ZipArchive &archive) {
    std::optional<ZipMember> candidate;
    int candidates = 0;
    for (std::uint64_t index = 0; index < archive.size(); ++index) {
        std::string name = archive.name(index);
        const std::vector<std::string> parts = components(name);
        check_member(name, parts);
        // Refused before anyone is asked to go on: the library cannot read it without a
        // password, which the update never has.
        if (archive.info(index).encrypted)
            throw UpdateError(tr_source("ZIP内の {member} は暗号化されています。暗号化されて"
                                        "いない配布ZIPを選んでください。"),
                              {{"member", name}});
        const bool directory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        // "dist/telmir.EXE" counts, while "TELMIR.exe/" is a folder and does not. The test for
        // empty parts guards back() against a name such as ".", which has no components left.
        if (!directory && !parts.empty() && equal_ignoring_case(parts.back(), EXECUTABLE_NAME)) {
            ++candidates;
            candidate = ZipMember{index, std::move(name)};
        }
    }
    // Past this test candidate holds a value, which the dereferences below rely on.
    if (candidates != 1)
        throw UpdateError(NOT_ONE_EXECUTABLE);
    const std::uint64_t size = archive.info(candidate->index).size;
    // The size is only what the directory declares; copy_member holds the data to it. A declared
    // 629145600 bytes is refused and shown as 600 MB against the limit of 512.
    if (size > MAX_EXECUTABLE_BYTES)
        throw UpdateError(
            tr_source("ZIP内の {member} は {size} MB あります。{limit} MB までのEXEに対応して"
                      "います。"),
            {{"member", candidate->name},
             {"size", size >> 20},
             {"limit", MAX_EXECUTABLE_BYTES >> 20}});
    return *candidate;
}

fs::path prepare_update(const fs::path &zip, const fs::path &executable,
                        std::optional<std::uint64_t> process_id, StagingProgress *progress) {
    const fs::path target = resolved_path(executable);
    std::error_code error;
    // With the error code, a target that cannot be examined gives false and so the same
    // UpdateError as a missing one, not a filesystem_error.
    if (!fs::is_regular_file(target, error))
        throw UpdateError(tr_source("更新する実行中のEXEが見つかりません: {name}"),
                          {{"name", utf8(target)}});
    const ZipArchive archive(zip);
    const ZipMember member = validate_archive(archive);
    require_exe_header(archive, member);

    const fs::path staging = staging_folder(target.parent_path());
    try {
        const fs::path incoming = staging / EXECUTABLE_NAME;
        copy_member(archive, member, incoming, progress);
        // Taken from the staged file, not from the ZIP stream, so it describes the bytes at the
        // path the manifest names.
        const std::string digest = sha256_hex_of_file(incoming);
        copy_content(resource_dir() / "assets" / UPDATE_SCRIPT, staging / UPDATE_SCRIPT);
        fs::path manifest = staging / MANIFEST_NAME;
        write_durably(manifest, manifest_json(target, incoming, digest,
                                              process_id.value_or(current_process_id())));
        return manifest;
    } catch (...) {
        // The error code keeps a failed removal from throwing here, which would replace the
        // exception that the next line passes on.
        fs::remove_all(staging, error);
        throw;
    }
}

std::string manifest_json(const fs::path &target, const fs::path &incoming, std::string_view sha256,
                          std::uint64_t process_id) {
    // ordered_json keeps the order of insertion; plain nlohmann::json would sort the keys by name.
    nlohmann::ordered_json manifest;
    manifest["target"] = utf8(target);
    manifest["incoming"] = utf8(incoming);
    manifest["sha256"] = std::string(sha256);
    manifest["process_id"] = process_id;
    // dump throws on a string that is not valid UTF-8, so the paths must go in through utf8.
    return manifest.dump(2);
}

} // namespace telmir
