#include "comments_sheet.h"

namespace kovra {

// Filled in with the sheet itself.
void openComments(Navigation *, OrderApi *, const QVariantMap &, std::function<void(const QVariantMap &)>,
                  std::function<void()> closed)
{
    if (closed)
        closed();
}

}
