/*
 * Draws the square demo feed pictures with QPainter, so that one FeedPicture always gives the same
 * image. drawFeedPicture scales a 480-unit canvas to the side asked for, paints a background in
 * the picture's hue with a glow and a ground shadow, then hands the painter to drawMotif, which
 * picks the function for the motif, and last lays the title on a pill. Each motif function draws
 * in the same 480-unit space with the picture's colour and sets its own pen and brush, mostly
 * through outlined.
 */
#include "demo/feed_pictures.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Pictures are drawn on a 480-unit square and scaled to the side asked for.
constexpr qreal kUnit = 480;

// Sets the pen and brush for the shapes that follow: the given fill with a round-jointed outline
// of the same colour made 1.5 times darker, 4 units wide by default. It stays in force until the
// next setPen or setBrush, so callers call it again before each part in another colour.
void outlined(QPainter &p, const QColor &fill, qreal width = 4)
{
    p.setPen(QPen(fill.darker(150), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
}

// The basket is drawn first so the loaves overlap it, and a band in the picture's colour goes last
// over the loaves' lower edge; that band is the only place the picture's colour appears.
void drawLoaves(QPainter &p, const QColor &c)
{
    const QColor crust(0xd1, 0x9a, 0x4e);
    outlined(p, QColor(0x9c, 0x6b, 0x3a));
    p.drawRoundedRect(QRectF(80, 250, 320, 60), 20, 20); // the basket
    for (int i = 0; i < 3; ++i) {
        outlined(p, crust.lighter(100 + i * 8));
        // Each loaf sits 95 units right of the one before, and odd loaves sit 25 lower: loaf 1 is
        // (190, 175, 120, 110). The shades step lighter by the factors 100, 108 and 116.
        const QRectF loaf(95 + i * 95, 150 + (i % 2) * 25, 120, 110);
        p.drawEllipse(loaf);
        p.setPen(QPen(crust.darker(140), 5, Qt::SolidLine, Qt::RoundCap));
        for (int cut = 0; cut < 3; ++cut)
            p.drawLine(QPointF(loaf.left() + 30 + cut * 25, loaf.top() + 30), QPointF(loaf.left() + 45 + cut * 25, loaf.top() + 70));
    }
    outlined(p, c.lighter(130), 3);
    p.drawRect(QRectF(80, 290, 320, 20));
}

void drawApples(QPainter &p, const QColor &c)
{
    // Four apples in a diamond. The lowest is drawn last and overlaps the others. Each apple calls
    // outlined again because its stem, leaf and highlight changed the pen and brush.
    const QPointF spots[] = {{170, 230}, {300, 230}, {235, 160}, {235, 270}};
    for (const QPointF &at : spots) {
        outlined(p, c);
        p.drawEllipse(at, 62, 58);
        p.setPen(QPen(QColor(0x6b, 0x45, 0x2a), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at + QPointF(0, -52), at + QPointF(6, -74));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4c, 0x9a, 0x4a));
        p.drawEllipse(at + QPointF(24, -70), 18, 9);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawEllipse(at + QPointF(-24, -20), 14, 20);
    }
}

void drawTeapot(QPainter &p, const QColor &c)
{
    outlined(p, c);
    p.drawEllipse(QRectF(150, 140, 180, 160));
    QPainterPath spout;
    spout.moveTo(320, 220);
    spout.quadTo(380, 210, 395, 150);
    spout.lineTo(405, 160);
    spout.quadTo(395, 235, 322, 255);
    p.drawPath(spout);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.darker(150), 12, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, anticlockwise from three o'clock. Starting at 90
    // degrees and sweeping 180 gives the ellipse's left half, the handle. NoBrush keeps the arc
    // unfilled.
    p.drawArc(QRectF(100, 170, 80, 90), 90 * 16, 180 * 16);
    outlined(p, c.darker(120));
    p.drawRoundedRect(QRectF(205, 118, 70, 30), 10, 10);
    p.drawEllipse(QPointF(240, 112), 12, 10);
    // A bowl beside it.
    outlined(p, QColor(0xf4, 0xf1, 0xe8));
    p.drawChord(QRectF(310, 260, 110, 80), 180 * 16, 180 * 16);
}

void drawPercent(QPainter &p, const QColor &c)
{
    QPainterPath star;
    const QPointF centre(240, 215);
    // Twenty-four points 15 degrees apart alternate between radius 150 on even steps and 120 on
    // odd ones, which makes a twelve-pointed rosette. Step 0 lands at (390, 215), straight right
    // of the centre.
    for (int i = 0; i < 24; ++i) {
        const qreal r = i % 2 ? 120 : 150;
        const qreal a = M_PI * 2 * i / 24;
        const QPointF point = centre + QPointF(std::cos(a) * r, std::sin(a) * r);
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    outlined(p, c);
    p.drawPath(star);
    QFont font;
    font.setBold(true);
    font.setPixelSize(110);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(90, 140, 300, 150), Qt::AlignCenter, u"%"_s);
}

void drawBoxes(QPainter &p, const QColor &c)
{
    const QColor card(0xc8, 0x95, 0x5c);
    const QRectF boxes[] = {{90, 200, 150, 120}, {240, 200, 150, 120}, {165, 85, 150, 115}};
    for (const QRectF &box : boxes) {
        outlined(p, card);
        p.drawRect(box);
        p.setPen(QPen(card.darker(140), 4));
        p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.top() + 40));
        p.setPen(Qt::NoPen);
        p.setBrush(c.lighter(120));
        p.drawRect(QRectF(box.left() + 20, box.bottom() - 40, 50, 22));
    }
}

void drawJars(QPainter &p, const QColor &c)
{
    outlined(p, QColor(0x8d, 0x6e, 0x4f));
    p.drawRect(QRectF(60, 300, 360, 18));
    const QColor fills[] = {c, QColor(0xe0, 0x9f, 0x3e), QColor(0x8b, 0x3a, 0x2b), QColor(0x5a, 0x8f, 0x3c)};
    for (int i = 0; i < 4; ++i) {
        // Odd jars start 20 units lower and are 20 units shorter, so every jar ends at 300, the
        // shelf's top: jar 1 is (166, 170, 70, 130).
        const QRectF jar(78 + i * 88, 150 + (i % 2) * 20, 70, 150 - (i % 2) * 20);
        outlined(p, QColor(255, 255, 255, 200), 3);
        p.drawRoundedRect(jar, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(fills[i]);
        p.drawRoundedRect(jar.adjusted(6, 40, -6, -6), 10, 10);
        outlined(p, QColor(0x55, 0x55, 0x55), 3);
        p.drawRect(QRectF(jar.left() - 4, jar.top() - 16, jar.width() + 8, 18));
    }
}

void drawStorefront(QPainter &p, const QColor &c)
{
    outlined(p, QColor(0xf2, 0xee, 0xe6));
    p.drawRect(QRectF(90, 150, 300, 170));
    // The awning in stripes.
    for (int i = 0; i < 6; ++i) {
        outlined(p, i % 2 ? QColor(Qt::white) : c, 3);
        QPainterPath stripe;
        // Six stripes 53.3 units wide span from 80 to about 400, a little wider than the wall.
        // Each stripe ends in a downward scallop whose control point lies 25 units below its lower
        // corners.
        stripe.moveTo(80 + i * 53.3, 110);
        stripe.lineTo(133.3 + i * 53.3, 110);
        stripe.lineTo(133.3 + i * 53.3, 160);
        stripe.quadTo(106.6 + i * 53.3, 185, 80 + i * 53.3, 160);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    outlined(p, QColor(0x9f, 0xc9, 0xe8));
    p.drawRect(QRectF(115, 195, 110, 80));
    outlined(p, c.darker(130));
    p.drawRect(QRectF(260, 195, 95, 125));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(340, 260), 6, 6);
}

void drawSacks(QPainter &p, const QColor &c)
{
    const QColor jute(0xd8, 0xc3, 0x95);
    for (int i = 0; i < 3; ++i) {
        const qreal x = 100 + i * 100;
        const qreal top = 140 + (i == 1 ? -20 : 10);
        QPainterPath sack;
        sack.moveTo(x, top + 20);
        sack.quadTo(x + 50, top, x + 100, top + 20);
        sack.quadTo(x + 125, top + 100, x + 110, 320);
        sack.lineTo(x - 10, 320);
        sack.quadTo(x - 25, top + 100, x, top + 20);
        outlined(p, jute.darker(100 + i * 6));
        p.drawPath(sack);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(x + 15, top + 90, 70, 40), 6, 6);
    }
}

void drawHeart(QPainter &p, const QColor &c)
{
    QPainterPath heart;
    // Two cubic curves run from the bottom point (240, 320) to the notch at (240, 150) and back.
    // Their control points mirror each other about x = 240, so the two lobes match.
    heart.moveTo(240, 320);
    heart.cubicTo(60, 220, 120, 80, 240, 150);
    heart.cubicTo(360, 80, 420, 220, 240, 320);
    outlined(p, c, 6);
    p.drawPath(heart);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QPointF(180, 170), 26, 18);
}

void drawBricks(QPainter &p, const QColor &c)
{
    for (int row = 0; row < 6; ++row) {
        for (int col = -1; col < 4; ++col) {
            // Odd rows shift by half a brick (45 units). Column -1 adds a brick left of the wall,
            // so shifted rows still reach the wall's left edge.
            const qreal x = 80 + col * 90 + (row % 2) * 45;
            QRectF brick(x, 90 + row * 40, 84, 34);
            // Each brick is clipped to the wall. In row 1, column -1 spans 35 to 119 and keeps 80
            // to 119. In row 0 it lies wholly left of 80, comes out empty and is skipped.
            brick = brick.intersected(QRectF(80, 80, 320, 260));
            if (brick.isEmpty())
                continue;
            // The shade cycles through four steps with row and column. Row 1, column -1 gives 90 +
            // 2 * 8 = 106, a touch lighter than the colour.
            outlined(p, c.lighter(90 + ((row * 3 + col) % 4) * 8), 2);
            p.drawRect(brick);
        }
    }
}

void drawBucket(QPainter &p, const QColor &c)
{
    QPainterPath bucket;
    bucket.moveTo(140, 150);
    bucket.lineTo(340, 150);
    bucket.lineTo(315, 330);
    bucket.lineTo(165, 330);
    bucket.closeSubpath();
    outlined(p, QColor(0xe8, 0xea, 0xee));
    p.drawPath(bucket);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(158, 200, 164, 70));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x66, 0x66, 0x66), 6));
    // The handle is the arc from 20 to 160 degrees of a circle above the rim, so it curves over
    // the bucket and stays unfilled.
    p.drawArc(QRectF(150, 60, 180, 180), 20 * 16, 140 * 16);
    // A drip of the paint.
    outlined(p, c, 2);
    p.drawEllipse(QRectF(330, 170, 26, 38));
}

void drawChest(QPainter &p, const QColor &c)
{
    outlined(p, c);
    p.drawRect(QRectF(90, 130, 300, 190));
    for (int i = 0; i < 3; ++i) {
        outlined(p, c.lighter(112), 3);
        p.drawRect(QRectF(105, 145 + i * 58, 270, 50));
        p.setBrush(QColor(0xd4, 0xaf, 0x37));
        p.drawEllipse(QPointF(240, 170 + i * 58), 8, 8);
    }
    outlined(p, c.darker(130));
    p.drawRect(QRectF(100, 320, 20, 24));
    p.drawRect(QRectF(360, 320, 20, 24));
}

void drawTable(QPainter &p, const QColor &c)
{
    outlined(p, c);
    p.drawRoundedRect(QRectF(70, 150, 340, 36), 10, 10);
    outlined(p, c.darker(120));
    for (const qreal x : {100.0, 355.0})
        p.drawRect(QRectF(x, 186, 24, 140));
    p.setPen(QPen(c.lighter(125), 3));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(90 + i * 80, 160), QPointF(140 + i * 80, 176));
}

void drawChair(QPainter &p, const QColor &c)
{
    outlined(p, c);
    p.drawRect(QRectF(170, 90, 22, 240));
    p.drawRect(QRectF(290, 90, 22, 240));
    p.drawRect(QRectF(170, 100, 142, 26));
    p.drawRect(QRectF(170, 150, 142, 18));
    outlined(p, c.lighter(115));
    p.drawRoundedRect(QRectF(150, 215, 185, 30), 6, 6);
    outlined(p, c.darker(115));
    p.drawRect(QRectF(155, 245, 20, 90));
    p.drawRect(QRectF(310, 245, 20, 90));
}

void drawShelf(QPainter &p, const QColor &c)
{
    for (int i = 0; i < 3; ++i) {
        outlined(p, c);
        QPainterPath board;
        board.addRoundedRect(QRectF(90, 120 + i * 75, 300, 20), 6, 6);
        p.drawPath(board);
        // Carving along the edge.
        p.setPen(QPen(c.darker(150), 3));
        for (int k = 0; k < 10; ++k)
            p.drawArc(QRectF(95 + k * 29, 132 + i * 75, 26, 18), 180 * 16, 180 * 16);
    }
    outlined(p, c.darker(120));
    p.drawRect(QRectF(100, 110, 16, 220));
    p.drawRect(QRectF(364, 110, 16, 220));
}

void drawChisel(QPainter &p, const QColor &c)
{
    p.save();
    // The origin moves to (240, 215) and the drawing turns 35 degrees anticlockwise on screen. The
    // handle (x below 0) and the blade (x above 0) meet there, and the blade points up to the
    // right.
    p.translate(240, 215);
    p.rotate(-35);
    outlined(p, c);
    p.drawRoundedRect(QRectF(-170, -22, 170, 44), 18, 18);
    outlined(p, QColor(0xb8, 0xbe, 0xc6));
    QPainterPath blade;
    blade.moveTo(0, -14);
    blade.lineTo(150, -14);
    blade.lineTo(175, 14);
    blade.lineTo(0, 14);
    blade.closeSubpath();
    p.drawPath(blade);
    p.restore();
    // Shavings.
    p.setPen(QPen(QColor(0xe0, 0xb8, 0x7a), 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i)
        p.drawArc(QRectF(110 + i * 60, 290 - (i % 2) * 14, 40, 30), 0, 300 * 16);
}

void drawJug(QPainter &p, const QColor &c)
{
    QPainterPath jug;
    jug.moveTo(200, 100);
    jug.lineTo(280, 100);
    jug.lineTo(275, 140);
    jug.quadTo(345, 190, 330, 320);
    jug.lineTo(150, 320);
    jug.quadTo(135, 190, 205, 140);
    jug.closeSubpath();
    outlined(p, QColor(0xfa, 0xfa, 0xf7));
    p.drawPath(jug);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(158, 220, 166, 50));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 12, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(300, 160, 80, 110), -80 * 16, 160 * 16);
}

void drawWheel(QPainter &p, const QColor &c)
{
    outlined(p, QColor(0x33, 0x36, 0x3b), 6);
    p.drawEllipse(QPointF(240, 215), 125, 125);
    outlined(p, c, 4);
    p.drawEllipse(QPointF(240, 215), 75, 75);
    p.setPen(QPen(c.darker(140), 6));
    for (int i = 0; i < 6; ++i) {
        const qreal a = M_PI * i / 3;
        p.drawLine(QPointF(240, 215), QPointF(240 + std::cos(a) * 75, 215 + std::sin(a) * 75));
    }
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(240, 215), 16, 16);
}

void drawEggs(QPainter &p, const QColor &c)
{
    outlined(p, QColor(0xc9, 0xb8, 0x9a));
    p.drawRoundedRect(QRectF(80, 230, 320, 90), 14, 14);
    for (int i = 0; i < 5; ++i) {
        outlined(p, i % 2 ? QColor(0xf6, 0xe9, 0xd7) : c.lighter(160), 3);
        p.drawEllipse(QRectF(95 + i * 60, 160 + (i % 2) * 12, 52, 74));
    }
}

void drawCheese(QPainter &p, const QColor &c)
{
    QPainterPath wedge;
    wedge.moveTo(90, 300);
    wedge.lineTo(390, 300);
    wedge.lineTo(390, 200);
    wedge.lineTo(130, 150);
    wedge.closeSubpath();
    outlined(p, c);
    p.drawPath(wedge);
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(125));
    for (const QPointF &hole : {QPointF(180, 250), QPointF(260, 230), QPointF(330, 265), QPointF(300, 205)})
        p.drawEllipse(hole, 16, 12);
}

// Every Motif enumerator has a case, so exactly one drawing function runs; any other value draws
// nothing and leaves only the background.
void drawMotif(QPainter &p, Motif motif, const QColor &c)
{
    switch (motif) {
    case Motif::Loaves: drawLoaves(p, c); break;
    case Motif::Apples: drawApples(p, c); break;
    case Motif::Teapot: drawTeapot(p, c); break;
    case Motif::Percent: drawPercent(p, c); break;
    case Motif::Boxes: drawBoxes(p, c); break;
    case Motif::Jars: drawJars(p, c); break;
    case Motif::Storefront: drawStorefront(p, c); break;
    case Motif::Sacks: drawSacks(p, c); break;
    case Motif::Heart: drawHeart(p, c); break;
    case Motif::Bricks: drawBricks(p, c); break;
    case Motif::Bucket: drawBucket(p, c); break;
    case Motif::Chest: drawChest(p, c); break;
    case Motif::Table: drawTable(p, c); break;
    case Motif::Chair: drawChair(p, c); break;
    case Motif::Shelf: drawShelf(p, c); break;
    case Motif::Chisel: drawChisel(p, c); break;
    case Motif::Jug: drawJug(p, c); break;
    case Motif::Wheel: drawWheel(p, c); break;
    case Motif::Eggs: drawEggs(p, c); break;
    case Motif::Cheese: drawCheese(p, c); break;
    }
}

} // namespace

QImage drawFeedPicture(const FeedPicture &picture, int side)
{
    // An image made this way has no alpha channel and starts uninitialised, so the background must
    // cover the whole canvas.
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // From here on, coordinates are in 480 units: for side 1080 the scale is 2.25, so the unit
    // square fills the image.
    p.scale(side / kUnit, side / kUnit);
    const QColor colour = QColor::fromRgb(picture.colour);

    QLinearGradient background(0, 0, kUnit, kUnit);
    // Only the hue of the picture's colour is kept. The background runs diagonally from saturation
    // 30 and value 252 to 70 and 215. For a grey colour, hsvHue is -1 and fromHsv gives grey.
    background.setColorAt(0, QColor::fromHsv(colour.hsvHue(), 30, 252));
    background.setColorAt(1, QColor::fromHsv(colour.hsvHue(), 70, 215));
    p.fillRect(QRectF(0, 0, kUnit, kUnit), background);
    // A soft light behind the motif.
    QRadialGradient glow(QPointF(240, 210), 210);
    glow.setColorAt(0, QColor(255, 255, 255, 150));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(240, 210), 210, 210);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(QPointF(240, 368), 170, 16);

    // The motif sits a little low: the card lays the object's name over the
    // top of the picture and its buttons over the bottom.
    p.save();
    // A point (x, y) lands at (24 + 0.9x, 40 + 0.9y). x = 240 stays at 240, so the motif stays
    // centred across, while the motif's centre at y = 215 moves to 233.5.
    p.translate(24, 40);
    p.scale(0.9, 0.9);
    drawMotif(p, picture.motif, colour);
    // restore undoes the shift and the shrink before the title is drawn, together with any pen,
    // brush or font the motif left set.
    p.restore();

    // The headline on a pill below the card's header.
    QFont font;
    font.setBold(true);
    font.setPixelSize(28);
    const QString title = QString::fromUtf16(picture.title);
    if (QFontMetricsF(font).horizontalAdvance(title) > kUnit - 80)
        font.setPixelSize(22);
    // The pill is the text's width plus 22 units on each side, capped at 440 so it keeps 20 units
    // from each edge. A 300-unit title gives a 344-wide pill starting at x = 68. Its radius of 23
    // is half its height, so both ends are semicircles.
    const qreal width = std::min(kUnit - 40, QFontMetricsF(font).horizontalAdvance(title) + 44);
    const QRectF pill((kUnit - width) / 2, 62, width, 46);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.darker(140));
    p.drawRoundedRect(pill, 23, 23);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pill.adjusted(16, 0, -16, 0), Qt::AlignCenter, title);
    return image;
}

} // namespace kovra::service
