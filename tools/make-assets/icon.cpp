/*
 * Paints the icon as vector shapes straight onto a transparent square image, with nearly all
 * measures taken as fractions of the side s, so one set of proportions serves large and small
 * icons. app_icon builds the rounded tile path, fills it with sky, sun and ground, clips to the
 * same path for the tower and the top hat, and strokes it last as a rim. Size limits at 32, 64 and
 * 128 pixels choose how much detail is drawn.
 */
#include "icon.hpp"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace make_assets {

namespace {

const QColor STEEL(20, 14, 30);
// Shared by the sky's colour change and the sun's clip, so both stay on one line.
constexpr double HORIZON = 0.78; // fraction of the icon's height

// Rounded tile with an evening sky over dark ground.
void paint_tile(QPainter &p, double s, const QPainterPath &tile) {
    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0.0, QColor(22, 34, 82));
    sky.setColorAt(0.36, QColor(92, 56, 124));
    sky.setColorAt(0.60, QColor(214, 98, 96));
    sky.setColorAt(HORIZON, QColor(255, 190, 110));
    // Two stops 0.001 apart make a hard edge: at 256 pixels the change takes about a quarter of a
    // pixel.
    sky.setColorAt(HORIZON + 0.001, QColor(34, 22, 40));
    sky.setColorAt(1.0, QColor(14, 10, 22));
    p.fillPath(tile, sky);

    const QPointF sun(0.5 * s, HORIZON * s);
    QRadialGradient glow(sun, 0.55 * s);
    glow.setColorAt(0.0, QColor(255, 236, 180, 200));
    glow.setColorAt(0.35, QColor(255, 170, 110, 80));
    glow.setColorAt(1.0, QColor(255, 140, 110, 0));
    p.save();
    p.setClipPath(tile);
    // IntersectClip keeps the tile's rounded clip in force; the default would replace it. The disc
    // is centred on the horizon, so its upper half remains.
    p.setClipRect(QRectF(0, 0, s, HORIZON * s), Qt::IntersectClip);
    p.fillRect(QRectF(0, 0, s, s), glow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 170));
    p.drawEllipse(sun, 0.2 * s, 0.2 * s);
    p.restore();
}

// Linear taper: at 256 pixels the half-width grows from 8.96 at the top to 29.44 at the base. The
// bounds 0.2 and 0.93 are repeated in both tower painters and must change with these.
double half_width(double s, double y) {
    const double top = 0.2 * s;
    const double base = 0.93 * s;
    const double t = (y - top) / (base - top);
    return s * (0.035 + (0.115 - 0.035) * t);
}

// Small sizes get a solid silhouette; a lattice would dissolve into grey.
void paint_solid_tower(QPainter &p, double s) {
    const double top = 0.2 * s;
    const double base = 0.93 * s;
    QPolygonF body;
    body << QPointF(0.5 * s - half_width(s, top), top) << QPointF(0.5 * s + half_width(s, top), top)
         << QPointF(0.5 * s + half_width(s, base), base)
         << QPointF(0.5 * s - half_width(s, base), base);
    p.setPen(Qt::NoPen);
    p.setBrush(STEEL);
    p.drawPolygon(body);
}

void paint_lattice_tower(QPainter &p, double s) {
    const double top = 0.2 * s;
    const double base = 0.93 * s;
    // At 256 pixels this gives 8 panels of about 23 pixels, at 64 pixels 5 panels of about 9.
    const int panels = s >= 128 ? 8 : 5;
    p.setPen(QPen(STEEL, std::max(1.0, 0.014 * s), Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < panels; ++i) {
        const double y0 = top + (base - top) * i / panels;
        const double y1 = top + (base - top) * (i + 1) / panels;
        const double w0 = half_width(s, y0);
        const double w1 = half_width(s, y1);
        p.drawLine(QPointF(0.5 * s - w0, y0), QPointF(0.5 * s + w1, y1));
        p.drawLine(QPointF(0.5 * s + w0, y0), QPointF(0.5 * s - w1, y1));
        p.drawLine(QPointF(0.5 * s - w1, y1), QPointF(0.5 * s + w1, y1));
    }
    // The legs come after the braces and cover their ends.
    p.setPen(QPen(STEEL, std::max(1.5, 0.03 * s), Qt::SolidLine, Qt::FlatCap));
    for (const double side : {-1.0, 1.0}) {
        p.drawLine(QPointF(0.5 * s + side * half_width(s, top), top),
                   QPointF(0.5 * s + side * half_width(s, base), base));
    }
}

// The top hat: a cross-arm with the antenna wires leaving it towards the neighbouring towers.
void paint_top_hat(QPainter &p, double s) {
    const double y = 0.2 * s;
    const double depth = std::max(1.5, 0.06 * s);
    QPolygonF arm;
    arm << QPointF(0.14 * s, y - 0.012 * s) << QPointF(0.86 * s, y - 0.012 * s)
        << QPointF(0.86 * s, y + 0.2 * depth) << QPointF(0.5 * s, y + depth)
        << QPointF(0.14 * s, y + 0.2 * depth);
    p.setPen(Qt::NoPen);
    p.setBrush(STEEL);
    p.drawPolygon(arm);
    if (s < 32) {
        return;
    }
    p.setPen(QPen(QColor(20, 14, 30, 200), std::max(0.8, 0.008 * s)));
    for (const double side : {-1.0, 1.0}) {
        for (int k = 0; k < 3; ++k) {
            // The three wires start 0.30, 0.33 and 0.36 of s from the centre, the last at the
            // arm's tip, and fall further the further out they start.
            const double from_x = 0.5 * s + side * (0.3 + 0.03 * k) * s;
            const QPointF end(0.5 * s + side * 0.5 * s, y + (0.06 + 0.025 * k) * s);
            p.drawLine(QPointF(from_x, y), end);
        }
    }
}

} // namespace

QImage app_icon(int size_px) {
    QImage image(size_px, size_px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double s = size_px;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);

    // From 32 pixels up, a margin leaves room for the rim, half of whose stroke lies outside the
    // path: at 256 pixels 7.68 against about 1 pixel.
    const double inset = s >= 32 ? 0.03 * s : 0.0;
    const double radius = 0.2 * s;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset), radius, radius);
    paint_tile(p, s, tile);

    p.save();
    p.setClipPath(tile);
    if (s >= 64) {
        paint_lattice_tower(p, s);
    } else {
        paint_solid_tower(p, s);
    }
    paint_top_hat(p, s);
    p.restore();

    // A faint rim keeps the tile apart from dark taskbars.
    p.setPen(QPen(QColor(255, 255, 255, 48), std::max(1.0, 0.008 * s)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tile);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace make_assets
