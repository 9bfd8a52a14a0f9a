// Catalogues on POSIX systems: a FIFO or a link to an endless device in a catalogue's place
// never holds up start-up.
#include "telmir/core/i18n/i18n.hpp"
#include "tests/core/i18n/catalogue_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace telmir {
namespace {

namespace fs = std::filesystem;

TEST(PosixLanguage, FifosAndDevicesInACataloguesPlaceAreIgnoredAtOnce) {
    const std::function<void(const fs::path &)> copies[] = {
        [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
        [](const fs::path &p) { fs::create_symlink("/dev/zero", p); },
    };
    const test::CatalogueRoot packaged;
    test::write_packaged(packaged.path());
    for (const auto &make : copies) {
        const test::CatalogueRoot root;
        fs::create_directories(root.path() / "language");
        make(root.path() / "language" / "en.json");
        const Language language(root.path(), "en", packaged.path());
        EXPECT_EQ(language.text("閉じる"), "Close");
    }
    // A packaged catalogue of that kind is an error, never a wait.
    fs::remove(packaged.path() / "ru.json");
    ASSERT_EQ(mkfifo((packaged.path() / "ru.json").c_str(), 0600), 0);
    const test::CatalogueRoot root;
    try {
        Language language(root.path(), "ja", packaged.path());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
            << error.what();
    }
}

} // namespace
} // namespace telmir
