#include "feed/owned_posts.h"

namespace kovra {

// Placeholder bodies so that the workspace links until the pages land.
void managePosts(FeedContext, OrderApi *, QVariantMap, QVariantList) {}
void openPersonalCabinet(FeedContext, OrderApi *) {}

}
