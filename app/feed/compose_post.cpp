#include "feed/compose_post.h"

namespace kovra {

// Placeholder bodies so that the callers link until the composer lands.
QCoro::Task<std::optional<QVariantMap>> editPublication(FeedContext, OrderApi *, QVariantMap, QObject *)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariantMap>> composeNewPost(FeedContext, OrderApi *, QVariantMap, QVariantList,
                                                       QObject *)
{
    co_return std::nullopt;
}

}
