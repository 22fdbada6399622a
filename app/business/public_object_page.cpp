#include "public_object_page.h"

namespace kovra {

// Filled in with the public page itself.
void openPublicObject(Navigation *, OrderApi *, const QVariantMap &, std::function<QCoro::Task<void>(QVariantMap)>) {}

}
