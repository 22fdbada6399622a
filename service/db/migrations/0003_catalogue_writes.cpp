#include "db/migrations/migrations.h"

namespace kovra::service {

// Version 3: what the catalogue's writes need. A stock operation keeps the
// digest of the request that created it and the answer given, so that a
// retry with the same `client_key` gets that answer and another body under
// the same key is refused; codes are looked up by their text.
const Migration &migration0003()
{
    static const Migration migration{{
    QStringLiteral("ALTER TABLE stock_operations ADD COLUMN request_hash BLOB"),
    QStringLiteral("ALTER TABLE stock_operations ADD COLUMN answer TEXT"),
    QStringLiteral("CREATE INDEX stock_operation_lines_by_product ON stock_operation_lines(product_id)"),
    QStringLiteral("CREATE INDEX categories_by_parent ON categories(parent_id)"),
}, {}};
    return migration;
}

} // namespace kovra::service
