#pragma once

#include <QVariantMap>

#include <functional>

namespace kovra {

class Navigation;
class OrderApi;

// Opens the comments of `post` as a sheet. `change` receives the keys the
// card copies into its post record (`comment_count`, `last_comment`);
// `closed` runs once the sheet has gone.
void openComments(Navigation *navigation, OrderApi *api, const QVariantMap &post,
                  std::function<void(const QVariantMap &)> change, std::function<void()> closed);

}
