#include "db/migrations/migrations.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Version 5: buyers' carts and their lines.
// One draft per buyer and shop is kept by the database itself, so that
// two quick "add to cart" calls cannot leave two drafts behind. Lines
// keep the price the buyer saw; the product's name and unit are read live.
const Migration &migration0005()
{
    static const Migration migration{{
        uR"(CREATE TABLE carts (
            seq INTEGER PRIMARY KEY,
            id TEXT NOT NULL UNIQUE,
            buyer_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            buyer_object_id TEXT REFERENCES objects(id) ON DELETE SET NULL,
            shop_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
            status TEXT NOT NULL CHECK (status IN ('draft', 'submitted', 'shipped')),
            operation_id TEXT REFERENCES stock_operations(id) ON DELETE SET NULL,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            submitted_at INTEGER,
            shipped_at INTEGER))"_s,
        u"CREATE UNIQUE INDEX carts_one_draft ON carts(buyer_id, shop_id) WHERE status = 'draft'"_s,
        u"CREATE INDEX carts_by_buyer ON carts(buyer_id, seq)"_s,
        u"CREATE INDEX carts_by_shop ON carts(shop_id, status)"_s,
        uR"(CREATE TABLE cart_lines (
            seq INTEGER PRIMARY KEY,
            cart_id TEXT NOT NULL REFERENCES carts(id) ON DELETE CASCADE,
            product_id TEXT NOT NULL REFERENCES products(id),
            quantity_milli INTEGER NOT NULL CHECK (quantity_milli > 0),
            sale_cents INTEGER NOT NULL CHECK (sale_cents >= 0),
            UNIQUE (cart_id, product_id)))"_s,
        u"CREATE INDEX cart_lines_by_product ON cart_lines(product_id)"_s,
    }, {}};
    return migration;
}

} // namespace kovra::service
