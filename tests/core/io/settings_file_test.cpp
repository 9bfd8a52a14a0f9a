// The settings file: written to the byte as Python's serialiser writes it, read back whole,
// and never a reason for the program to stop.
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/storage.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TELMIR_FIXTURES);

struct TempRoot : test::TempDir {
    TempRoot() : test::TempDir("telmir-settings") {}
};

using test::read_bytes;

void write_bytes(const fs::path &path, std::string_view bytes) {
    // A new file rather than a truncated one: ext4 flushes truncated-and-rewritten files on
    // close, which would make the many small writes of the fuzz run slow.
    std::error_code ignored;
    fs::remove(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixtures hold '\n'; the program writes the platform's line separator.
std::string platform_text(std::string text) {
    return platform_lines(text);
}

struct SettingsCase {
    const char *fixture;
    std::function<Settings()> build;
};

// The same maps as tools/fixtures/make_settings_fixtures.py, built member by member.
std::vector<SettingsCase> settings_cases() {
    return {
        {"language_ru.json",
         [] {
             return Settings{{"language", "ru"}};
         }},
        {"empty.json", [] { return Settings::object(); }},
        {"all_keys.json",
         [] {
             Settings s = Settings::object();
             s["mute"] = false;
             s["mute_default_off_applied"] = true;
             s["carrier"] = 17200.0;
             s["bandwidth"] = 220;
             s["nr"] = 0;
             s["input"] = nullptr;
             s["output"] = 3;
             s["channel"] = 1;
             s["tone"] = 700;
             s["language"] = "ja";
             s["gain"] = 100;
             s["volume"] = 50;
             s["auto"] = true;
             s["wpm"] = 12;
             return s;
         }},
        {"text_values.json",
         [] {
             Settings s = Settings::object();
             s["language"] = "ru";
             s["note"] = "受信メモ：SAQ 17.2 kHz";
             s["comment"] = "Приём на частоте 17,2 кГц";
             s["symbols"] = "quote \" backslash \\ slash / tab \t newline \n cr \r";
             s["controls"] = std::string("\0\x01\x1f\x7f", 4);
             s["astral"] = "\U0001F4FB";
             return s;
         }},
        {"numbers.json",
         [] {
             Settings s = Settings::object();
             s["carrier"] = 17380.0;
             s["low"] = 16500.0;
             s["high"] = 17900.0;
             s["half"] = 17200.5;
             s["tenth"] = 0.1;
             s["small"] = 1e-05;
             s["large"] = 1e+16;
             s["negative_zero"] = -0.0;
             s["integer"] = -42;
             s["big_integer"] = std::int64_t{9007199254740993};
             return s;
         }},
    };
}

TEST(SettingsFile, WritesWhatPythonsSerialiserWrites) {
    for (const auto &c : settings_cases()) {
        SCOPED_TRACE(c.fixture);
        TempRoot temp;
        const Settings settings = c.build();
        save_settings(settings, temp.path());
        const std::string expected = platform_text(read_bytes(FIXTURES / "settings" / c.fixture));
        EXPECT_EQ(read_bytes(temp.path() / "config" / "settings.json"), expected);
        EXPECT_FALSE(fs::exists(temp.path() / "config" / "settings.tmp"));
        // Reading the file back gives the same map, members in the same order.
        EXPECT_EQ(load_settings(temp.path()).dump(), settings.dump());
    }
}

TEST(SettingsFile, KeysTheProgramDoesNotKnowKeepTheirPlace) {
    TempRoot temp;
    folders(temp.path());
    fs::copy_file(FIXTURES / "settings" / "unknown_keys.in.json",
                  temp.path() / "config" / "settings.json");
    Settings settings = load_settings(temp.path());
    settings["tone"] = 800;
    settings["carrier"] = 17380.0;
    settings["volume"] = 75;
    save_settings(settings, temp.path());
    EXPECT_EQ(read_bytes(temp.path() / "config" / "settings.json"),
              platform_text(read_bytes(FIXTURES / "settings" / "unknown_keys.json")));
}

TEST(SettingsFile, InvalidUtf8HeldByTheProgramIsWrittenAsReplacementCharacters) {
    // As Python writes b"r\xffu".decode("utf-8", "replace"): the save must not fail.
    EXPECT_EQ(settings_text(Settings{{"name", "r\xffu"}}),
              platform_text("{\n  \"name\": \"r\xEF\xBF\xBDu\"\n}"));
}

TEST(SettingsFile, DamagedFilesLoadAsAnEmptyMap) {
    std::string deep = "{\"a\": ";
    deep.append(100000, '[');
    deep.append(100000, ']');
    deep += "}";
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"empty file", ""},
        {"only blanks", " \n\t"},
        {"truncated", "{\"language\": \"ru\""},
        {"not JSON", "language = ru"},
        {"trailing text", "{\"language\": \"ru\"} x"},
        {"comment", "{\"language\": \"ru\" // ru\n}"},
        {"invalid UTF-8 in a string", "{\"language\": \"r\xff\"}"},
        {"overlong UTF-8", "{\"language\": \"\xc0\xaf\"}"},
        {"encoded surrogate", "{\"language\": \"\xed\xa0\x80\"}"},
        {"lone surrogate escape", "{\"language\": \"\\ud800\"}"},
        {"byte-order mark", "\xEF\xBB\xBF{\"language\": \"ru\"}"},
        {"top-level array", "[{\"language\": \"ru\"}]"},
        {"top-level string", "\"ru\""},
        {"top-level null", "null"},
        {"top-level number", "17200.0"},
        {"number out of range", "{\"carrier\": 1e400}"},
        {"NUL byte", std::string("{\"language\": \"ru\"}\0", 19)},
        {"deep nesting", deep},
    };
    TempRoot temp;
    folders(temp.path());
    const fs::path file = temp.path() / "config" / "settings.json";
    EXPECT_EQ(load_settings(temp.path()), Settings::object()) << "missing file";
    for (const auto &[name, bytes] : cases) {
        write_bytes(file, bytes);
        const Settings settings = load_settings(temp.path());
        EXPECT_TRUE(settings.is_object() && settings.empty()) << name;
    }
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(load_settings(temp.path()), Settings::object()) << "a folder in place of the file";
}

// Mutated settings files must never throw, must load as an object, and whatever loads must
// write back and read again unchanged.
TEST(SettingsFile, FuzzedFilesNeverStopTheProgram) {
    TempRoot temp;
    folders(temp.path());
    const fs::path file = temp.path() / "config" / "settings.json";
    const std::vector<std::string> seeds = {
        read_bytes(FIXTURES / "settings" / "all_keys.json"),
        read_bytes(FIXTURES / "settings" / "text_values.json"),
        read_bytes(FIXTURES / "settings" / "unknown_keys.json"),
    };
    const std::string tokens[] = {
        "{",     "}", "[",    "]",        "\"",           ":", ",", "\\", "\\u", "null",
        "1e999", "-", "\xff", "\xe3\x81", "\xEF\xBB\xBF", "\n"};
    std::mt19937 random(17200);
    int loaded_non_empty = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = seeds[random() % std::size(seeds)];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 5) {
            case 0:
                bytes[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                bytes.insert(at, tokens[random() % std::size(tokens)]);
                break;
            case 2:
                bytes.erase(at, 1 + random() % 8);
                break;
            case 3:
                bytes.insert(at, bytes.substr(at, random() % 16));
                break;
            default:
                bytes.resize(at);
                break;
            }
        }
        write_bytes(file, bytes);
        Settings settings;
        ASSERT_NO_THROW(settings = load_settings(temp.path())) << bytes;
        ASSERT_TRUE(settings.is_object()) << bytes;
        loaded_non_empty += settings.empty() ? 0 : 1;
        ASSERT_EQ(Settings::parse(settings_text(settings)), settings) << bytes;
    }
    // Sanity of the mutations themselves: some files stay readable, most do not.
    EXPECT_GT(loaded_non_empty, 0);
}

void expect_save_fails_keeping(const fs::path &root, std::string_view reason) {
    const std::string before = read_bytes(root / "config" / "settings.json");
    try {
        save_settings(Settings{{"language", "en"}}, root);
        ADD_FAILURE() << "save_settings did not fail";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_bytes(root / "config" / "settings.json"), before);
}

TEST(SettingsFile, FailedSaveRaisesTheSystemsTextAndKeepsThePreviousFile) {
    {
        SCOPED_TRACE("temporary file cannot be created");
        TempRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        fs::create_directory(temp.path() / "config" / "settings.tmp");
        expect_save_fails_keeping(temp.path(), std::strerror(EISDIR));
    }
    {
        SCOPED_TRACE("disk full");
        TempRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        fs::create_symlink("/dev/full", temp.path() / "config" / "settings.tmp");
        expect_save_fails_keeping(temp.path(), std::strerror(ENOSPC));
    }
    if (geteuid() != 0) { // permissions do not hold back the superuser
        SCOPED_TRACE("folder not writable");
        TempRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        fs::permissions(temp.path() / "config", fs::perms::owner_read | fs::perms::owner_exec);
        expect_save_fails_keeping(temp.path(), std::strerror(EACCES));
    }
    {
        SCOPED_TRACE("config folder cannot be created");
        TempRoot temp;
        write_bytes(temp.path() / "config", "not a folder");
        EXPECT_THROW(save_settings(Settings::object(), temp.path()), std::runtime_error);
        EXPECT_EQ(read_bytes(temp.path() / "config"), "not a folder");
    }
}

} // namespace
} // namespace telmir
