// Packaged files: found from any working directory, and usable as the program expects.
#include "telmir/gui/common/resources.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace telmir {
namespace {

// Takes both paths, moves the process to another directory and takes them again; a path built from
// the current directory would come out different.
TEST(Resources, PathsDoNotDependOnTheWorkingDirectory) {
    const QString before_asset = asset_path("telmir.png");
    const QString before_license = license_path();
    const QString cwd = QDir::currentPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QString after_asset = asset_path("telmir.png");
    const QString after_license = license_path();
    // Put back before the checks and before the temporary directory is deleted, so that later
    // tests in this process do not run in a directory that is gone.
    QDir::setCurrent(cwd);

    EXPECT_EQ(after_asset, before_asset);
    EXPECT_EQ(after_license, before_license);
    EXPECT_TRUE(QFileInfo(after_asset).isAbsolute());
    EXPECT_TRUE(after_asset.endsWith("/assets/telmir.png"));
    EXPECT_TRUE(QFileInfo::exists(after_asset));
    EXPECT_TRUE(after_license.endsWith("/LICENSE.md"));
}

TEST(Resources, LicenceNamesTheProgramsLicence) {
    QFile file(license_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("# TELMIR licence"));
    EXPECT_TRUE(text.contains("GNU General Public License"));
    EXPECT_TRUE(text.contains("TERMS AND CONDITIONS")); // the full text, not just a pointer
}

TEST(Resources, ImagesLoad) {
    const QImage icon(asset_path("telmir.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(256, 256));
    EXPECT_TRUE(icon.hasAlphaChannel());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0); // rounded corners are transparent

    const QImage sunset(asset_path("saq_sunset.png"));
    ASSERT_FALSE(sunset.isNull());
    // Lower bounds, unlike the exact icon size above: a larger picture passes too.
    EXPECT_GE(sunset.width(), 1920);
    EXPECT_GE(sunset.height(), 1200);
}

TEST(Resources, WindowsIconHoldsEveryStandardSize) {
    QImageReader reader(asset_path("telmir.ico"));
    // Qt reads this format through an optional image plugin, so its absence skips the test and
    // does not count as a broken icon.
    if (!QImageReader::supportedImageFormats().contains("ico")) {
        GTEST_SKIP() << "Qt has no ico reader here";
    }
    // A set, because an icon may hold one size several times, for instance at different colour
    // depths.
    std::set<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.width(), image.height());
        sizes.insert(image.width());
    }
    // Only these four must be present; further sizes in the file do no harm.
    for (const int size : {16, 32, 48, 256}) {
        EXPECT_TRUE(sizes.count(size)) << size;
    }
}

} // namespace
} // namespace telmir
