// Texts laid out once and drawn many times: a view that paints the same few labels twenty
// times a second shapes each only when it first appears.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <QFont>
#include <QStaticText>
#include <QString>

namespace telmir {

class TextCache {
public:
    // `source` laid out in `font`; valid until the next call.
    const QStaticText &text(const QString &source, const QFont &font);

private:
    static constexpr std::size_t MAX_TEXTS = 16; // a view's labels at once, with room to spare
    QFont _font;
    std::vector<std::pair<QString, QStaticText>> _texts;
};

} // namespace telmir
