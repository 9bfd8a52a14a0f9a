// Windows icon container (.ico) holding several image sizes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace make_assets {

// Builds an .ico file from square images of 1..256 pixels. Images below 256 pixels are stored
// as 32-bit bitmaps (readable by every Windows version), 256-pixel images as PNG.
// Throws std::invalid_argument for an empty list or an image that is not square or too big.
QByteArray ico_file(const QList<QImage> &images);

} // namespace make_assets
