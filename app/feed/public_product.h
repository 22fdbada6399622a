#pragma once

#include "feed_context.h"

#include <QVariantMap>

namespace kovra {

class OrderApi;

// The public product dialog: photo, description, price per unit, stock, and
// "В корзину" (through the context's add-to-cart action) when the product may
// be ordered by this account.
void showPublicProduct(const FeedContext &context, OrderApi *api, const QVariantMap &product);

}
