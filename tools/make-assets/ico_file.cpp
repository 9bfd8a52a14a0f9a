/*
 * Builds an icon file in memory from a list of square images. Each image is checked and encoded
 * before any output is written, because the directory at the front has to state the length and
 * position of every payload. Images below 256 pixels become uncompressed bitmaps, and 256 pixel
 * ones become PNG data. Everything is appended in sequence, so the order of the calls is the file
 * layout.
 */
#include "ico_file.hpp"

#include <stdexcept>

#include <QBuffer>
#include <QtEndian>

namespace make_assets {

namespace {

constexpr int ICONDIR_BYTES = 6;
constexpr int ICONDIRENTRY_BYTES = 16;
constexpr int BITMAPINFOHEADER_BYTES = 40;
constexpr int PNG_FROM_PX = 256;

void put16(QByteArray &out, int v) {
    char b[2];
    qToLittleEndian(static_cast<quint16>(v), b);
    out.append(b, 2);
}

// Takes 64 bits so that Qt sizes and running offsets fit, but writes just the low 32, so values
// must stay below 4 GiB.
void put32(QByteArray &out, qint64 v) {
    char b[4];
    qToLittleEndian(static_cast<quint32>(v), b);
    out.append(b, 4);
}

QByteArray png_bytes(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw std::runtime_error("Cannot encode an icon image as PNG");
    }
    return bytes;
}

// A DIB as icons store it: the header gives twice the height because the colour rows
// (bottom-up BGRA) are followed by a 1-bit transparency mask.
QByteArray bitmap_bytes(const QImage &source) {
    // The QRgb reads below need 32-bit pixels, with colours not premultiplied by alpha.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    // Mask rows are padded to whole 32-bit words: 16 pixels take 4 bytes, 48 take 8.
    const int mask_stride = ((size + 31) / 32) * 4;
    QByteArray out;
    put32(out, BITMAPINFOHEADER_BYTES);
    put32(out, size);
    put32(out, 2 * size);
    put16(out, 1);  // planes
    put16(out, 32); // bits per pixel
    put32(out, 0);  // uncompressed
    // Colour rows plus mask: for 16 pixels, 1024 + 64 = 1088 bytes.
    put32(out, static_cast<qint64>(size) * size * 4 + static_cast<qint64>(mask_stride) * size);
    for (int i = 0; i < 4; ++i) {
        put32(out, 0); // resolution and palette fields, unused
    }
    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            out.append(static_cast<char>(qBlue(row[x])));
            out.append(static_cast<char>(qGreen(row[x])));
            out.append(static_cast<char>(qRed(row[x])));
            out.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    // Mask bit 1 = transparent, for readers that ignore the alpha channel.
    for (int y = size - 1; y >= 0; --y) {
        QByteArray bits(mask_stride, '\0');
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            if (qAlpha(row[x]) == 0) {
                // The leftmost pixel is the highest bit, so x = 10 sets 0x20 in byte 1. Partly
                // transparent pixels stay 0, as does the row padding.
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(bits);
    }
    return out;
}

} // namespace

QByteArray ico_file(const QList<QImage> &images) {
    if (images.isEmpty()) {
        throw std::invalid_argument("An icon needs at least one image");
    }
    QList<QByteArray> payloads;
    for (const QImage &image : images) {
        if (image.width() != image.height() || image.width() < 1 || image.width() > 256) {
            throw std::invalid_argument("Icon images must be square, 1 to 256 pixels");
        }
        payloads.append(image.width() >= PNG_FROM_PX ? png_bytes(image) : bitmap_bytes(image));
    }

    QByteArray out;
    put16(out, 0); // reserved
    put16(out, 1); // type: icon
    put16(out, static_cast<int>(images.size()));
    // The first payload follows the whole directory: two images give 6 + 2 * 16 = 38.
    qint64 offset = ICONDIR_BYTES + ICONDIRENTRY_BYTES * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        out.append(static_cast<char>(size % 256)); // 256 is written as 0
        out.append(static_cast<char>(size % 256));
        out.append('\0'); // no palette
        out.append('\0'); // reserved
        put16(out, 1);    // colour planes
        put16(out, 32);   // bits per pixel
        put32(out, payloads[i].size());
        put32(out, offset);
        offset += payloads[i].size();
    }
    // Must keep the order of the entries, as their offsets were summed in it.
    for (const QByteArray &payload : payloads) {
        out.append(payload);
    }
    return out;
}

} // namespace make_assets
