#pragma once

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include "feed/feed_context.h"

namespace kovra {

class OrderApi;

// Opens the composer for an existing post (a post record as the feed or the
// cabinet holds it) and returns the edited post record, or none when the user
// left without saving or the composer could not open (its failure is shown as
// a transient message). `caller` is the screen that asked: when it is gone,
// nothing opens.
QCoro::Task<std::optional<QVariantMap>> editPublication(FeedContext context, OrderApi *api, QVariantMap post,
                                                        QObject *caller);

// Opens the composer for a new post of `object` (`id`, `name`) with the
// object's products. The result: the saved post record, a map holding
// `created` = true when the service saved it without returning the post, or
// none when the user left without saving.
QCoro::Task<std::optional<QVariantMap>> composeNewPost(FeedContext context, OrderApi *api, QVariantMap object,
                                                       QVariantList products, QObject *caller);

}
