#pragma once

#include <QImage>
#include <QRgb>
#include <QString>

namespace kovra::service {

// What a demo post's picture shows in its middle.
enum class Motif { Loaves, Apples, Teapot, Percent, Boxes, Jars, Storefront, Sacks, Heart, Bricks, Bucket,
                   Chest, Table, Chair, Shelf, Chisel, Jug, Wheel, Eggs, Cheese };

struct FeedPicture
{
    Motif motif;
    const char16_t *title; // the headline on the picture's band
    QRgb colour;
};

// A demo post's square picture of `side` pixels: a soft background of the
// picture's colour, its motif and the headline. The same picture is drawn
// alike every time.
QImage drawFeedPicture(const FeedPicture &picture, int side);

} // namespace kovra::service
