#pragma once

#include <QVariantList>
#include <QVariantMap>

#include "feed/feed_context.h"

namespace kovra {

class OrderApi;

// Pushes the list of an object's own posts (`object` with `id` and `name`)
// for its owner or manager; `products` are the object's products for the
// composer.
void managePosts(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products);

// Pushes the personal cabinet: the posts of every object the account belongs to.
void openPersonalCabinet(FeedContext context, OrderApi *api);

}
