#include "telmir/gui/widgets/text_cache.hpp"

#include <QTransform>

namespace telmir {

const QStaticText &TextCache::text(const QString &source, const QFont &font) {
    if (font != _font) {
        _texts.clear();
        _font = font;
    }
    for (const auto &[shown, laid_out] : _texts) {
        if (shown == source)
            return laid_out;
    }
    // Labels that went out of view are forgotten together once the cache is full.
    if (_texts.size() >= MAX_TEXTS)
        _texts.clear();
    QStaticText laid_out(source);
    laid_out.setTextFormat(Qt::PlainText);
    laid_out.prepare(QTransform(), font);
    _texts.emplace_back(source, std::move(laid_out));
    return _texts.back().second;
}

} // namespace telmir
