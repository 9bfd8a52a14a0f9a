// The main window's painted look: artwork background, control bands, titles, check boxes.
#pragma once

#include <QCheckBox>
#include <QImage>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QLayout;
class QSpacerItem;

namespace telmir {

// Style sheet that ReceiverBackground sets on itself; it reaches every control inside it,
// while menus and dialogs keep the platform's look.
extern const char *const RECEIVER_STYLE;

// Widest artwork gap, and the central-widget width below which there is none.
inline constexpr int ART_GAP_MAX = 260;
inline constexpr int ART_GAP_FROM = 880;

// Gap kept free at the right of the window body so the artwork shows: 0 up to 880 pixels of
// width, then one pixel per extra pixel, at most 260.
int art_gap_width(int widget_width);

// Central widget of the main window: paints the sunset artwork, scaled to cover the widget
// and centred, under a dark veil, and carries RECEIVER_STYLE.
class ReceiverBackground : public QWidget {
    Q_OBJECT

public:
    explicit ReceiverBackground(QWidget *parent = nullptr);

    // Loaded from the asset saq_sunset.png at construction; null when missing or unreadable.
    QImage artwork;
    // Set by the owner: the layout holding the artwork gap, and the gap's spacer item.
    QLayout *art_layout = nullptr;
    QSpacerItem *art_gap = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _scaled; // artwork scaled to the widget's current size
};

// A check box whose indicator stays legible on the dark control bands; behaves exactly like
// QCheckBox apart from its painting.
class ReceiverCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit ReceiverCheckBox(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Wraps layout in a translucent band ("heroBand" when hero, else "controlBand"); the caller
// adds the returned frame to its own layout.
QFrame *control_band(QLayout *layout, bool hero = false);

// A label styled as a section title.
QLabel *section_title(const QString &text);

} // namespace telmir
