#pragma once

#include <QString>

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// The demo's pictures, drawn at seed time and passed through the same
// preparation as uploaded files (prepareMedia), then attached: a logo for
// every demo object (its initials on a rounded square of its colour) and a
// photo for a few goods of "Ковра Маркет" and "Склад Восток" (a simple
// picture of the item with its name). Runs after the objects and catalogues.
void seedMediaDemo(ServiceContext &context, const DemoSeed &seed);

// The demo's short vertical clip for the feed: an asset of "Ковра Маркет"
// with this fixed id, purpose "video", shown by a post of its own once it is
// ready. Making it takes ffmpeg a while, so it is not part of the seed: see
// DemoClip.
inline const QString kDemoClipAssetId = QStringLiteral("00000000-0000-4000-8000-0000000dc11b");

} // namespace kovra::service
