// The window's background artwork: the SAQ station's six antenna towers at sunset.
#pragma once

#include <QImage>

namespace make_assets {

// Paints the scene at the given size (designed for 16:10; any size works).
QImage sunset(int width_px, int height_px);

} // namespace make_assets
