// A label that gives way: a long text is cut in its middle instead of widening the window.
#pragma once

#include <QLabel>

namespace telmir {

// Shows its whole text where there is room and, where there is not, the text cut in the middle
// with an ellipsis, so a long file name keeps its start and its extension. It asks for no more
// width than MIN_WIDTH_PX at least; text() stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int MIN_WIDTH_PX = 80;

    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as it is drawn now: whole, or cut to the label's width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace telmir
