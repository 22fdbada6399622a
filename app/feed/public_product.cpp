#include "public_product.h"

namespace kovra {

// Filled in with the dialog itself.
void showPublicProduct(const FeedContext &, OrderApi *, const QVariantMap &) {}

}
