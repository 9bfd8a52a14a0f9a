/*
 * Paints the picture from back to front, each layer covering parts of those before it. sunset
 * derives one Camera from the picture size and hands it to the painters; those that place things
 * in metres go through Camera::project, while sky, clouds and foreground work mostly in fractions
 * of the picture. Shapes are scattered by Random generators with fixed seeds, so adding, removing
 * or reordering a draw changes the shapes that follow it in the same painter. Pen and brush carry
 * over from one painter to the next unless set anew.
 */
#include "sunset.hpp"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "random.hpp"

namespace make_assets {

namespace {

// The station's antenna: six lattice towers in a straight line, each 127 m high and carrying
// a 46 m cross-arm, 380 m apart, with eight wires strung from arm to arm.
constexpr int TOWERS = 6;
constexpr double TOWER_H_M = 127.0;
constexpr double TOWER_SPACING_M = 380.0;
constexpr double ARM_HALF_M = 23.0;
constexpr int WIRES = 8;

// Viewpoint: on a low rise, looking along the line of towers with the line to the right.
constexpr double FIRST_TOWER_Z_M = 430.0;
constexpr double LINE_X_M = 175.0;
constexpr double CAMERA_H_M = 25.0;

// Blends each channel separately, alpha included. Clamping t lets callers pass values outside
// 0..1, as silhouette does for anything nearer than the first tower.
QColor mix(const QColor &a, const QColor &b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

QColor with_alpha(QColor c, int alpha) {
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

// Pinhole camera: X to the right, Y up from the ground, Z away from the viewer, in metres.
struct Camera {
    double width;
    double height;
    double horizon_y;
    double vanish_x;
    double focal_px;

    QPointF project(double x, double y, double z) const {
        // Needs z above 0. A point at camera height lands on the horizon at any distance; higher
        // points rise above it and the ground falls below. At 1920 by 1200 the focal length is
        // about 2782 pixels, so the foot of the first tower, 430 m away, lies 25 * 2782 / 430 =
        // 162 pixels under the horizon.
        return {vanish_x + x * focal_px / z, horizon_y - (y - CAMERA_H_M) * focal_px / z};
    }
    double px_per_m(double z) const { return focal_px / z; }
};

// Focal length and horizon both scale with the height, so the towers keep their share of it at any
// size. At 1200 pixels the horizon is at 840 and the first tower's top 660 pixels above it, at
// 180. With the vanishing point at 576 of 1920, the first tower stands near x = 1708 and the sixth
// near 785.
Camera camera_for(int w, int h) {
    const double horizon = 0.70 * h;
    // The nearest tower top reaches about 55 % of the height above the horizon.
    const double focal = 0.55 * h * FIRST_TOWER_Z_M / (TOWER_H_M - CAMERA_H_M);
    return {static_cast<double>(w), static_cast<double>(h), horizon, 0.30 * w, focal};
}

// The centre is 0.018 of the height above the horizon but the disc's radius is 0.046, so its lower
// part dips under the horizon and is hidden once the ground is painted. Sun, clouds, ridge and
// ground all take their light from this point.
QPointF sun_centre(const Camera &cam) {
    return {0.60 * cam.width, cam.horizon_y - 0.018 * cam.height};
}

// Silhouettes fade into the evening haze with distance.
QColor silhouette(double z) {
    const QColor near(16, 11, 24);
    const QColor haze(104, 64, 98);
    // The second tower, at 810 m, gets t = 380 / 3200 = 0.119 and so the colour (26, 17, 33). The
    // cap of 0.62 is reached at 2414 m, just beyond the last tower at 2330 m.
    return mix(near, haze, std::min(0.62, (z - FIRST_TOWER_Z_M) / 3200.0));
}

void paint_sky(QPainter &p, const Camera &cam) {
    QLinearGradient sky(0, 0, 0, cam.horizon_y);
    sky.setColorAt(0.00, QColor(9, 16, 42));
    sky.setColorAt(0.28, QColor(26, 38, 82));
    sky.setColorAt(0.50, QColor(66, 56, 112));
    sky.setColorAt(0.68, QColor(150, 78, 118));
    sky.setColorAt(0.82, QColor(222, 116, 92));
    sky.setColorAt(0.93, QColor(247, 172, 94));
    sky.setColorAt(1.00, QColor(255, 214, 140));
    // The two extra pixels close any seam at the horizon; the ground covers them later.
    p.fillRect(QRectF(0, 0, cam.width, cam.horizon_y + 2), sky);
}

void paint_stars(QPainter &p, const Camera &cam) {
    Random rnd(7);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 170; ++i) {
        const double x = rnd.range(0, cam.width);
        // The power crowds the stars towards the top: a draw of 0.5 becomes 0.33, which is 166
        // pixels down in a picture 1200 high. None lies lower than 0.42 of the height, and fade
        // dims them on the way there.
        const double y = std::pow(rnd.next(), 1.6) * 0.42 * cam.height;
        const double fade = 1.0 - y / (0.42 * cam.height);
        const int alpha = static_cast<int>(40 + 170 * fade * rnd.next());
        const double r = rnd.range(0.5, 1.3);
        p.setBrush(with_alpha(QColor(255, 246, 230), alpha));
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

void paint_sun(QPainter &p, const Camera &cam) {
    const QPointF sun = sun_centre(cam);
    const double h = cam.height;
    p.setPen(Qt::NoPen);

    // Wide warm glow over the lower sky.
    QRadialGradient glow(sun, 0.62 * cam.width);
    glow.setColorAt(0.0, QColor(255, 222, 160, 190));
    glow.setColorAt(0.18, QColor(255, 170, 110, 90));
    glow.setColorAt(0.55, QColor(220, 110, 120, 28));
    glow.setColorAt(1.0, QColor(200, 90, 120, 0));
    // Screen can only lighten what is below, so the glow leaves no darker veil over the sky.
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.fillRect(QRectF(0, 0, cam.width, cam.horizon_y + 2), glow);

    // A flattened band of light along the horizon.
    p.save();
    p.translate(sun);
    // Scaling after moving the origin to the sun squashes the circle about the sun itself: at 1920
    // wide, a radius of 1056 pixels becomes 1056 by 169. The gradient is squashed along with it.
    p.scale(1.0, 0.16);
    QRadialGradient band(QPointF(0, 0), 0.55 * cam.width);
    band.setColorAt(0.0, QColor(255, 236, 190, 200));
    band.setColorAt(0.4, QColor(255, 180, 110, 70));
    band.setColorAt(1.0, QColor(255, 150, 100, 0));
    p.setBrush(band);
    p.drawEllipse(QPointF(0, 0), 0.55 * cam.width, 0.55 * cam.width);
    p.restore();
    // The save above was made with Screen already set, so restore brings Screen back. Without this
    // line the disc and all later layers would be screened as well and dark shapes would vanish.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const double r = 0.046 * h;
    QRadialGradient disc(sun, r);
    disc.setColorAt(0.0, QColor(255, 250, 232));
    disc.setColorAt(0.7, QColor(255, 226, 160));
    disc.setColorAt(1.0, QColor(255, 196, 112));
    p.setBrush(disc);
    p.drawEllipse(sun, r, r);
}

// Thin stratus streaks, lit from below by the low sun.
void paint_cloud_shapes(QPainter &p, const Camera &cam) {
    Random rnd(21);
    const QPointF sun = sun_centre(cam);
    p.setPen(Qt::NoPen);
    for (int c = 0; c < 15; ++c) {
        const double cy = cam.horizon_y * rnd.range(0.36, 0.9);
        const double cx = rnd.range(-0.1, 1.1) * cam.width;
        // Lower clouds are drawn longer: the factor runs from 0.96 at the highest position to 1.5
        // at the lowest.
        const double len = rnd.range(0.18, 0.5) * cam.width * (0.6 + cy / cam.horizon_y);
        const double th = rnd.range(0.006, 0.016) * cam.height;
        QPainterPath path;
        // The puffs overlap; the default odd-even rule would punch holes where two of them meet.
        path.setFillRule(Qt::WindingFill);
        const int puffs = 14;
        for (int i = 0; i < puffs; ++i) {
            // One puff falls at random into each of 14 equal slots, so t spans -0.5 to 0.5 without
            // large gaps. taper drops from 1 in the middle towards 0.2 at the ends, where the
            // floor of 0.25 takes over.
            const double t = (i + rnd.next()) / puffs - 0.5;
            const double taper = 1.0 - 1.6 * std::abs(t);
            const double rx = len * rnd.range(0.06, 0.12);
            const double ry = th * std::max(0.25, taper) * rnd.range(0.7, 1.3);
            path.addEllipse(QPointF(cx + t * len, cy + rnd.range(-0.4, 0.4) * th), rx, ry);
        }
        // Bell curve across the picture: 1 straight above the sun, about 0.37 at 0.45 of the width
        // to either side. It warms the lower edge and raises its opacity from 120 to at most 200.
        const double near_sun = std::exp(-std::pow((cx - sun.x()) / (0.45 * cam.width), 2));
        const double low = cy / cam.horizon_y;
        const QColor lit = mix(QColor(214, 110, 128), QColor(255, 196, 128), near_sun * low);
        const QColor shade = mix(QColor(58, 44, 86), QColor(110, 62, 96), low);
        QLinearGradient g(0, cy - th, 0, cy + th);
        g.setColorAt(0.0, with_alpha(shade, 110));
        g.setColorAt(1.0, with_alpha(lit, static_cast<int>(120 + 80 * near_sun)));
        p.setBrush(g);
        p.drawPath(path);
    }
}

// Clouds are drawn small and enlarged smoothly, which softens their edges like real vapour.
void paint_clouds(QPainter &p, const Camera &cam) {
    constexpr int SHRINK = 4;
    // A quarter of the size each way, 480 by 300 for a picture of 1920 by 1200. The scaled painter
    // lets paint_cloud_shapes keep using full-size coordinates, and the inner block ends that
    // painter before the layer is read.
    QImage layer(static_cast<int>(cam.width) / SHRINK, static_cast<int>(cam.height) / SHRINK,
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing, true);
        lp.scale(1.0 / SHRINK, 1.0 / SHRINK);
        paint_cloud_shapes(lp, cam);
    }
    p.drawImage(QRectF(0, 0, cam.width, cam.height),
                layer.scaled(static_cast<int>(cam.width), static_cast<int>(cam.height),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// A spruce: narrow, with drooping tiers.
void add_spruce(QPainterPath &path, double x, double base_y, double h, double w) {
    const int tiers = 6;
    QPolygonF poly;
    // The outline runs from the tip down the right side and back up the left, clockwise on screen
    // like Qt's own rectangles and ellipses. Under the WindingFill that the callers set,
    // overlapping trees therefore add up instead of cancelling into holes.
    poly << QPointF(x, base_y - h);
    for (int i = 1; i <= tiers; ++i) {
        const double t = static_cast<double>(i) / tiers;
        // Each tier is a tip followed by a notch further in and 0.02 of the height higher, which
        // makes the branches droop. With h = 100 and w = 40, the third tier has its tip 10 to the
        // side and 54 above the base, its notch 6 to the side and 56 above.
        poly << QPointF(x + 0.5 * w * t, base_y - h + h * t * 0.92)
             << QPointF(x + 0.3 * w * t, base_y - h + h * (t * 0.92 - 0.02));
    }
    poly << QPointF(x + 0.06 * w, base_y) << QPointF(x - 0.06 * w, base_y);
    for (int i = tiers; i >= 1; --i) {
        const double t = static_cast<double>(i) / tiers;
        poly << QPointF(x - 0.3 * w * t, base_y - h + h * (t * 0.92 - 0.02))
             << QPointF(x - 0.5 * w * t, base_y - h + h * t * 0.92);
    }
    // Only added to the path, so that the caller fills a whole band of trees in one go.
    path.addPolygon(poly);
    path.closeSubpath();
}

// A band of woodland at one distance: rounded crowns mixed with spruces.
void paint_treeline(QPainter &p, const Camera &cam, double z, double max_h_m, std::uint64_t seed,
                    double quiet_from, double quiet_to) {
    Random rnd(seed);
    const double s = cam.px_per_m(z);
    const double base = cam.project(0, 0, z).y();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // A strip 3 m high along the foot of the wood closes the gaps between the trunks.
    path.addRect(QRectF(-10, base - 1.5 * s, cam.width + 20, 3.0 * s));
    double x = -20;
    while (x < cam.width + 20) {
        const double fx = x / cam.width;
        // Trees between the two given fractions of the width reach only 35 % of their height.
        // sunset passes 0.5 and 0.68, which keeps them low around the sun at 0.60.
        const double quiet = (fx > quiet_from && fx < quiet_to) ? 0.35 : 1.0;
        // Stays above 0 for a positive max_h_m, as the loop needs: x advances by a share of h, and
        // a height of 0 would keep it in place for ever.
        const double h = max_h_m * s * quiet * rnd.range(0.45, 1.0);
        if (rnd.next() < 0.55) {
            add_spruce(path, x, base, h, h * rnd.range(0.32, 0.42));
            x += h * rnd.range(0.18, 0.34);
        } else {
            const double r = h * rnd.range(0.35, 0.5);
            path.addEllipse(QPointF(x, base - h + r), r * 1.3, r);
            // Fills the space under the crown from its centre to the ground. r is at most half of
            // h, so the height h - r stays positive.
            path.addRect(QRectF(x - r * 1.2, base - h + r, r * 2.4, h - r));
            x += r * rnd.range(1.0, 1.8);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(mix(silhouette(z), QColor(4, 3, 8), 0.3));
    p.drawPath(path);
}

QPolygonF ground_quad(const Camera &cam, double x0, double x1, double z0, double z1) {
    QPolygonF q;
    q << cam.project(x0, 0, z0) << cam.project(x1, 0, z0) << cam.project(x1, 0, z1)
      << cam.project(x0, 0, z1);
    return q;
}

// Patchwork of fields: each a slightly different tone, some ploughed into rows that catch
// the sky's light.
void paint_fields(QPainter &p, const Camera &cam) {
    Random rnd(11);
    const double field_w = 140.0;
    p.setPen(Qt::NoPen);
    // Each row is 1.28 times as deep as the one before, so rows keep a visible height towards the
    // horizon. At the camera's proportions the picture's lower edge shows ground about 193 m away,
    // so starting at 120 m leaves no bare strip there.
    for (double z0 = 120.0; z0 < 6000.0; z0 *= 1.28) {
        const double z1 = z0 * 1.28;
        for (double x0 = -3000.0; x0 < 3000.0; x0 += field_w) {
            const bool light = rnd.next() < 0.5;
            const int alpha = static_cast<int>(rnd.range(4, 15));
            p.setBrush(light ? QColor(255, 170, 140, alpha) : QColor(0, 0, 8, alpha + 4));
            p.drawPolygon(ground_quad(cam, x0, x0 + field_w, z0, z1));
            // The draw comes before the distance test, so it is taken for far fields too and the
            // sequence of random numbers doesn't depend on the limit.
            if (rnd.next() < 0.35 && z0 < 1500.0) {
                p.setPen(QPen(QColor(255, 180, 140, 16), 1.0));
                for (double x = x0 + 6; x < x0 + field_w; x += 9.0) {
                    p.drawLine(cam.project(x, 0, z0), cam.project(x, 0, z1));
                }
                // Without this the next fields would be outlined with the row pen.
                p.setPen(Qt::NoPen);
            }
        }
    }
}

// Hedgerows between fields: a ragged band of bushes with the odd spruce.
void paint_hedgerow(QPainter &p, const Camera &cam, double z, std::uint64_t seed) {
    Random rnd(seed);
    const double s = cam.px_per_m(z);
    const double base = cam.project(0, 0, z).y();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    QPolygonF band;
    band << QPointF(-10, base + 0.8 * s);
    double h_m = 3.0;
    // The step follows the distance but is at least 2 pixels: in a picture 1200 high it is about
    // 2.5 at 900 m, while at 2600 m the computed 0.86 is raised to 2.
    for (double x = -10; x <= cam.width + 10; x += std::max(2.0, 0.8 * s)) {
        // Each height is the last one plus a small change, so the hedge top wanders instead of
        // jumping. The clamp holds it between 1.5 and 5 m.
        h_m = std::clamp(h_m + rnd.range(-0.6, 0.6), 1.5, 5.0);
        band << QPointF(x, base - h_m * s);
        if (rnd.next() < 0.015) {
            const double h = rnd.range(9, 15) * s;
            add_spruce(path, x, base + 1, h, 0.36 * h);
        }
    }
    band << QPointF(cam.width + 10, base + 0.8 * s);
    path.addPolygon(band);
    p.setPen(Qt::NoPen);
    p.setBrush(mix(silhouette(z), QColor(4, 3, 8), 0.4));
    p.drawPath(path);
}

// Low wooded hills far beyond the station, softened by haze; lowest where the sun sets.
void paint_ridge(QPainter &p, const Camera &cam) {
    Random rnd(17);
    const double z = 12000.0;
    const double s = cam.px_per_m(z);
    double phase[3];
    for (double &ph : phase) {
        ph = rnd.range(0, 6.283);
    }
    const double sun_x = sun_centre(cam).x();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    QPolygonF hill;
    hill << QPointF(-10, cam.horizon_y + 4 * s);
    for (double x = -10; x <= cam.width + 10; x += 4) {
        const double u = x / cam.width;
        // The three waves together give 15 to 125 m. The next line lowers the hills around the
        // sun, to a quarter right in front of it.
        double h_m = 70 + 30 * std::sin(5.1 * u + phase[0]) + 18 * std::sin(11.7 * u + phase[1]) +
                     7 * std::sin(29.0 * u + phase[2]);
        h_m *= 1.0 - 0.75 * std::exp(-std::pow((x - sun_x) / (0.12 * cam.width), 2));
        // Only the height goes through the camera: project puts the point at vanish_x, and the
        // offset moves it to the wanted column.
        hill << cam.project(0, h_m, z) + QPointF(x - cam.vanish_x, 0);
    }
    hill << QPointF(cam.width + 10, cam.horizon_y + 4 * s);
    path.addPolygon(hill);
    // Tree tops along the crest.
    for (int i = 1; i + 1 < hill.size(); i += 2) {
        if (rnd.next() < 0.6) {
            const double h = rnd.range(10, 22) * s;
            add_spruce(path, hill[i].x(), hill[i].y() + 1, h, h * 0.4);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(122, 70, 98));
    p.drawPath(path);
}

void paint_ground(QPainter &p, const Camera &cam) {
    QLinearGradient g(0, cam.horizon_y, 0, cam.height);
    g.setColorAt(0.0, QColor(66, 40, 62));
    g.setColorAt(0.12, QColor(34, 22, 40));
    g.setColorAt(1.0, QColor(9, 8, 14));
    p.fillRect(QRectF(0, cam.horizon_y, cam.width, cam.height - cam.horizon_y), g);
    paint_fields(p, cam);
    // From far to near, so that a closer hedge covers a farther one. The distance doubles as seed
    // and gives each hedge its own shape.
    for (const double z : {2600.0, 1500.0, 900.0}) {
        paint_hedgerow(p, cam, z, static_cast<std::uint64_t>(z));
    }

    // Warm reflected light on the damp fields under the sun.
    const QPointF sun = sun_centre(cam);
    p.save();
    p.translate(sun.x(), cam.horizon_y + 0.02 * cam.height);
    p.scale(1.0, 0.12);
    QRadialGradient sheen(QPointF(0, 0), 0.35 * cam.width);
    sheen.setColorAt(0.0, QColor(255, 190, 130, 70));
    sheen.setColorAt(1.0, QColor(255, 170, 120, 0));
    p.setBrush(sheen);
    p.drawEllipse(QPointF(0, 0), 0.35 * cam.width, 0.35 * cam.width);
    p.restore();
}

// Evening mist lying low over the fields.
void paint_mist(QPainter &p, const Camera &cam) {
    const double top = cam.horizon_y - 0.01 * cam.height;
    const double bottom = cam.horizon_y + 0.06 * cam.height;
    // Clear at both ends, so the band shows no edges. In a picture 1200 high it runs from 828 to
    // 912 and is densest at about 857, near the feet of the distant trees. The towers are painted
    // later and stay free of it.
    QLinearGradient mist(0, top, 0, bottom);
    mist.setColorAt(0.0, QColor(255, 196, 170, 0));
    mist.setColorAt(0.35, QColor(240, 170, 160, 46));
    mist.setColorAt(1.0, QColor(200, 140, 150, 0));
    p.fillRect(QRectF(0, top, cam.width, bottom - top), mist);
}

// Straight taper from 5.5 m at the ground to 1.7 m at the top, 3.6 m halfway up. It shrinks
// further above TOWER_H_M, so heights must not exceed that.
double tower_half_width(double y_m) {
    return 5.5 + (1.7 - 5.5) * y_m / TOWER_H_M;
}

void paint_lattice_face(QPainter &p, const Camera &cam, double x0, double z, double stroke,
                        const QColor &colour, int panels, double phase) {
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    const double panel = TOWER_H_M / panels;
    for (int i = 0; i < panels; ++i) {
        // phase is a fraction of a panel. With 22 panels of 5.77 m, a phase of 0.5 starts at 2.89
        // m; the last panel would then pass the top and is cut off at 127 m.
        const double y_lo = (i + phase) * panel;
        const double y_hi = std::min(TOWER_H_M, y_lo + panel);
        if (y_lo >= TOWER_H_M) {
            break;
        }
        const double w_lo = tower_half_width(y_lo);
        const double w_hi = tower_half_width(y_hi);
        const QPointF a = cam.project(x0 - w_lo, y_lo, z);
        const QPointF b = cam.project(x0 + w_lo, y_lo, z);
        const QPointF c = cam.project(x0 - w_hi, y_hi, z);
        const QPointF d = cam.project(x0 + w_hi, y_hi, z);
        p.drawLine(a, d);
        p.drawLine(b, c);
        p.drawLine(c, d);
    }
}

void paint_cross_arm(QPainter &p, const Camera &cam, double x0, double z, double leg, double brace,
                     const QColor &colour) {
    const double top = TOWER_H_M + 0.6;
    // u runs from -1 to 1 along the arm. Against the top edge, the arm is 5.2 m deep in the middle
    // and 1.8 m at the tips. paint_wires repeats this formula to hang its wires on the lower edge,
    // so change both together.
    const auto bottom = [](double u) { return TOWER_H_M - 4.6 + 3.4 * std::abs(u); };
    QPolygonF outline;
    outline << cam.project(x0 - ARM_HALF_M, top, z) << cam.project(x0 + ARM_HALF_M, top, z)
            << cam.project(x0 + ARM_HALF_M, bottom(1.0), z) << cam.project(x0, bottom(0.0), z)
            << cam.project(x0 - ARM_HALF_M, bottom(1.0), z);
    p.setPen(QPen(colour, leg, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Drops the brush left by earlier painting, which would fill the arm and hide the sky behind
    // it.
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(outline);
    p.setPen(QPen(colour, brace));
    const int bays = 16;
    for (int i = 0; i < bays; ++i) {
        const double u0 = -1.0 + 2.0 * i / bays;
        const double u1 = -1.0 + 2.0 * (i + 1) / bays;
        const QPointF t0 = cam.project(x0 + u0 * ARM_HALF_M, top, z);
        const QPointF b1 = cam.project(x0 + u1 * ARM_HALF_M, bottom(u1), z);
        const QPointF t1 = cam.project(x0 + u1 * ARM_HALF_M, top, z);
        // Each of the 16 bays, 2.875 m wide, gets a diagonal and the upright on its right; the
        // outline already supplies the very first upright.
        p.drawLine(t0, b1);
        p.drawLine(b1, t1);
    }
}

void paint_tower(QPainter &p, const Camera &cam, int index) {
    const double z = FIRST_TOWER_Z_M + index * TOWER_SPACING_M;
    const double s = cam.px_per_m(z);
    const QColor colour = silhouette(z);
    // The lower limits keep distant steel visible: in a picture 1200 high the legs are 3.2 pixels
    // wide at the first tower, but at the sixth the computed 0.6 is raised to 0.8.
    const double leg = std::max(0.8, 0.5 * s);
    const double brace = std::max(0.45, 0.17 * s);
    const int panels = 22;

    // The far face shows through the near one, offset by half a panel.
    paint_lattice_face(p, cam, LINE_X_M, z, brace, with_alpha(colour, 150), panels, 0.5);
    paint_lattice_face(p, cam, LINE_X_M, z, brace, colour, panels, 0.0);

    p.setPen(QPen(colour, leg, Qt::SolidLine, Qt::FlatCap));
    for (const double side : {-1.0, 1.0}) {
        p.drawLine(cam.project(LINE_X_M + side * tower_half_width(0), 0, z),
                   cam.project(LINE_X_M + side * tower_half_width(TOWER_H_M), TOWER_H_M, z));
    }
    paint_cross_arm(p, cam, LINE_X_M, z, leg, brace, colour);

    // Down-lead from the wires to the tuning hut beside the foot of the tower.
    p.setPen(QPen(with_alpha(colour, 200), std::max(0.5, 0.12 * s)));
    p.drawLine(cam.project(LINE_X_M - 9, TOWER_H_M - 3.5, z), cam.project(LINE_X_M - 14, 5, z));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The roof corner comes first because QRectF expects top left and bottom right, and greater
    // heights have smaller y on screen.
    p.drawRect(QRectF(cam.project(LINE_X_M - 19, 5, z), cam.project(LINE_X_M - 9, 0, z)));

    // Aircraft warning light on top.
    const QPointF beacon = cam.project(LINE_X_M, TOWER_H_M + 1.6, z);
    QRadialGradient glow(beacon, std::max(3.0, 2.2 * s));
    glow.setColorAt(0.0, QColor(255, 90, 70, 220));
    glow.setColorAt(0.3, QColor(255, 60, 50, 120));
    glow.setColorAt(1.0, QColor(255, 40, 40, 0));
    p.setBrush(glow);
    p.drawEllipse(beacon, std::max(3.0, 2.2 * s), std::max(3.0, 2.2 * s));
}

// The eight antenna wires between two neighbouring towers, sagging between the arms.
void paint_wires(QPainter &p, const Camera &cam, int from_index) {
    const double z0 = FIRST_TOWER_Z_M + from_index * TOWER_SPACING_M;
    const double z1 = z0 + TOWER_SPACING_M;
    const double sag_m = 7.0;
    const QColor colour = with_alpha(silhouette(z0), 210);
    p.setPen(QPen(colour, std::max(0.6, 0.16 * cam.px_per_m(z0)), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < WIRES; ++k) {
        // Spreads the wires evenly from 1.5 m inside one tip to 1.5 m inside the other, 43 / 7 =
        // 6.14 m apart.
        const double x = LINE_X_M - ARM_HALF_M + 1.5 + k * (2 * ARM_HALF_M - 3.0) / (WIRES - 1);
        const double y_arm = TOWER_H_M - 4.6 + 3.4 * std::abs((x - LINE_X_M) / ARM_HALF_M);
        QPolygonF wire;
        for (int i = 0; i <= 48; ++i) {
            const double t = i / 48.0;
            // 4 * t * (1 - t) is 0 at both arms and 1 halfway, so the wire meets each arm and
            // hangs 7 m lower in mid-span. The outermost wires go from 125.6 m down to 118.6 m and
            // back.
            wire << cam.project(x, y_arm - sag_m * 4 * t * (1 - t), z0 + t * (z1 - z0));
        }
        p.drawPolyline(wire);
    }
}

// The transmitter hall near the first tower, a few windows still lit.
void paint_station(QPainter &p, const Camera &cam) {
    // Nearer than the first tower at 430 m, which is why sunset paints the station after all
    // towers.
    const double z = 380.0;
    const double x = LINE_X_M - 70.0;
    const QColor colour = QColor(18, 12, 24);
    QPolygonF hall;
    hall << cam.project(x - 24, 0, z) << cam.project(x - 24, 12, z) << cam.project(x - 6, 17, z)
         << cam.project(x + 14, 12, z) << cam.project(x + 14, 0, z);
    QPolygonF wing;
    wing << cam.project(x + 14, 0, z) << cam.project(x + 14, 8, z) << cam.project(x + 34, 8, z)
         << cam.project(x + 34, 0, z);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(hall);
    p.drawPolygon(wing);

    for (int i = 0; i < 6; ++i) {
        const double wx = x - 21 + i * 5.8;
        // Each window is 2.2 m wide and 4 m high. Its glow goes on first, so the pane stays crisp
        // on top.
        const QRectF window(cam.project(wx, 8.5, z), cam.project(wx + 2.2, 4.5, z));
        QRadialGradient light(window.center(), window.width() * 2.2);
        light.setColorAt(0.0, QColor(255, 200, 120, 70));
        light.setColorAt(1.0, QColor(255, 180, 100, 0));
        p.setBrush(light);
        p.drawEllipse(window.center(), window.width() * 2.2, window.width() * 2.2);
        p.setBrush(i == 2 ? QColor(200, 140, 90) : QColor(255, 198, 118));
        p.drawRect(window);
    }
    // Feeder from the hall up to the wires at the first tower.
    p.setPen(QPen(QColor(20, 14, 26, 220), 1.1));
    // The two ends lie at different distances, but a straight line in space stays straight in this
    // projection, so two points are enough.
    p.drawLine(cam.project(x - 6, 17, z),
               cam.project(LINE_X_M - ARM_HALF_M + 8, TOWER_H_M - 3.6, FIRST_TOWER_Z_M));
}

// Dark trees close by frame the picture at the bottom corners.
void paint_foreground(QPainter &p, const Camera &cam) {
    Random rnd(99);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const double h = cam.height;
    for (int i = 0; i < 9; ++i) {
        const double x = rnd.range(-0.04, 0.16) * cam.width;
        const double th = h * rnd.range(0.28, 0.5);
        // Bases sit 4 pixels below the edge so that no foot shows. These trees are sized by the
        // picture, not by the camera; the right-hand group stays under a quarter of the height,
        // where the first tower stands.
        add_spruce(path, x, h + 4, th, th * rnd.range(0.3, 0.38));
    }
    for (int i = 0; i < 7; ++i) {
        const double x = rnd.range(0.88, 1.04) * cam.width;
        const double th = h * rnd.range(0.12, 0.24);
        add_spruce(path, x, h + 4, th, th * rnd.range(0.3, 0.38));
    }
    // A low hedge along the bottom edge.
    for (double x = -20; x < cam.width + 20; x += rnd.range(18, 40)) {
        const double r = rnd.range(16, 30);
        // A bush shows 0.8 * r above the edge, 12.8 to 24 pixels. These sizes are fixed and don't
        // grow with the picture.
        path.addEllipse(QPointF(x, h + r * 0.2), r * 1.4, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(8, 6, 12));
    p.drawPath(path);
}

void paint_vignette(QPainter &p, const Camera &cam) {
    QRadialGradient v(QPointF(0.55 * cam.width, 0.6 * cam.height), 0.75 * cam.width);
    v.setColorAt(0.0, QColor(0, 0, 0, 0));
    // Nothing darkens within 70 % of the radius. At 1920 by 1200 the top left corner lies at about
    // 89 % and gets an alpha near 69.
    v.setColorAt(0.7, QColor(0, 0, 0, 0));
    v.setColorAt(1.0, QColor(4, 4, 12, 110));
    p.fillRect(QRectF(0, 0, cam.width, cam.height), v);
}

} // namespace

QImage sunset(int width_px, int height_px) {
    // Starts with undefined pixels; the sky and ground fills together must cover the whole
    // picture.
    QImage image(width_px, height_px, QImage::Format_RGB32);
    const Camera cam = camera_for(width_px, height_px);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);

    paint_sky(p, cam);
    paint_stars(p, cam);
    paint_sun(p, cam);
    paint_clouds(p, cam);
    paint_ground(p, cam);
    // May follow the ground although it is farther away: its foot reaches less than a pixel below
    // the horizon at 1200 high.
    paint_ridge(p, cam);
    paint_treeline(p, cam, 3000, 30, 5, 0.5, 0.68);
    paint_mist(p, cam);
    // Far to near, so nearer steel overlaps the wires behind it.
    for (int i = TOWERS - 1; i >= 0; --i) {
        // Six towers have five spans. Span i is painted after the tower at its far end and before
        // the one at its near end.
        if (i + 1 < TOWERS) {
            paint_wires(p, cam, i);
        }
        paint_tower(p, cam, i);
    }
    paint_station(p, cam);
    paint_foreground(p, cam);
    paint_vignette(p, cam);
    return image;
}

} // namespace make_assets
