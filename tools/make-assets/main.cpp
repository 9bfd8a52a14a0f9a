// Writes the packaged artwork into the given assets folder.
#include <cstdio>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "ico_file.hpp"
#include "icon.hpp"
#include "sunset.hpp"

namespace {

constexpr int SUNSET_W = 1920;
constexpr int SUNSET_H = 1200;
// Each size lies within the 1..256 pixels that ico_file accepts; the last is the one stored as
// PNG.
constexpr int ICON_SIZES[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// PNG is lossless, so quality 0 only asks Qt for the smallest file and costs no detail.
void save(const QImage &image, const QString &path) {
    if (!image.save(path, "PNG", 0)) {
        throw std::runtime_error("Cannot write " + path.toStdString());
    }
}

// Stops at the first failure by throwing; files written before it stay in the folder.
void write_all(const QDir &dir) {
    save(make_assets::sunset(SUNSET_W, SUNSET_H), dir.filePath("saq_sunset.png"));
    save(make_assets::app_icon(256), dir.filePath("telmir.png"));

    QList<QImage> images;
    for (const int size : ICON_SIZES) {
        images.append(make_assets::app_icon(size));
    }
    QFile ico(dir.filePath("telmir.ico"));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(make_assets::ico_file(images)) < 0) {
        throw std::runtime_error("Cannot write " + ico.fileName().toStdString());
    }
}

} // namespace

int main(int argc, char **argv) {
    // Text-free painting into images: no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must precede the QGuiApplication, which picks its platform plugin while it is
        // constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // Checked after the QGuiApplication has taken Qt's own options out of argc, so those don't
    // count as arguments.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-assets <assets folder>\n");
        return 2;
    }
    try {
        const QDir dir(QString::fromLocal8Bit(argv[1]));
        if (!dir.exists()) {
            throw std::runtime_error("No such folder: " + dir.path().toStdString());
        }
        write_all(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
