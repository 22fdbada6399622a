#pragma once

#include <QString>

namespace kovra::service {

class Database;
struct DemoSeed;
struct ServiceContext;

// The demo's feed: about thirty posts of the four demo objects over the last
// two weeks, with drawn square photos (some with several), texts, tags and
// services, goods of the two shops linked to some; a repost by "Склад
// Восток" of a post of "Ковра Маркет", and a repost by "Ковра Маркет" whose
// source, a post of "Лавка Береке", has since been removed. Reactions,
// views from outside each post's object, comments (one post with more than a
// page of them) and follows by the demo accounts; buyer@kovra.local follows
// both shops, has saved three posts, commented on some and answered the
// interests question, so its feed opens at once. "Ковра Маркет" also has a
// post by manager@ whose photo failed to prepare (in time): its upload is
// kept, so retrying it publishes the post. Runs inside the demo's
// transaction, after the objects, goods and accounts exist.
//
// The photos are drawn and prepared like uploads on the first start and
// kept, prepared, in `cacheDir` (empty: not kept), so that later demo
// databases only copy them.
void seedFeedDemo(ServiceContext &context, const DemoSeed &seed, const QString &cacheDir);

// The post of "Ковра Маркет" that shows the demo clip, added once: it waits,
// "preparing", while the clip is being made (see DemoClip), and is published,
// newest in the feed, when the clip is ready.
void addDemoClipPost(Database &db, const QString &objectId, const QString &clipAssetId, qint64 at);

} // namespace kovra::service
