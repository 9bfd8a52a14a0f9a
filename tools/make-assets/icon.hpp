// The application icon: one antenna tower with its top hat before a setting sun.
#pragma once

#include <QImage>

namespace make_assets {

// Drawn afresh for each size so that small icons stay sharp instead of being shrunk.
QImage app_icon(int size_px);

} // namespace make_assets
