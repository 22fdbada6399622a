/*
 * Returns schema step 6. Its statements create two FTS5 tables, a name-key table and a pending
 * queue keyed by (kind, seq). Triggers then queue a product or object when it is inserted or
 * deleted, when one of the listed columns changes, or when a product code is added or removed.
 * INSERT OR IGNORE keeps one queue row however many changes hit the same row, and updates to other
 * columns queue nothing. The after hook, search_index::buildExisting, runs in the same transaction
 * once every statement has run.
 */
#include "db/migrations/migrations.h"

#include "search/search_index.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Version 6: the marketplace's full-text index of products and objects, the
// triggers that note which rows changed, and every existing row marked and
// indexed.
const Migration &migration0006()
{
    // The index holds stems written by the service, separated by spaces; FTS5's
    // own tokenizer only splits them again, without touching letters.
    static const Migration migration{{
        uR"(CREATE VIRTUAL TABLE search_products USING fts5(name, codes, tags, description,
            tokenize = 'unicode61 remove_diacritics 0'))"_s,
        uR"(CREATE VIRTUAL TABLE search_objects USING fts5(name, tags, description,
            tokenize = 'unicode61 remove_diacritics 0'))"_s,
        uR"(CREATE TABLE search_names (
            kind TEXT NOT NULL CHECK (kind IN ('product', 'object')),
            seq INTEGER NOT NULL,
            name_key TEXT NOT NULL,
            PRIMARY KEY (kind, seq)) WITHOUT ROWID)"_s,
        u"CREATE INDEX search_names_by_key ON search_names(kind, name_key)"_s,
        uR"(CREATE TABLE search_pending (
            kind TEXT NOT NULL CHECK (kind IN ('product', 'object')),
            seq INTEGER NOT NULL,
            PRIMARY KEY (kind, seq)) WITHOUT ROWID)"_s,
        uR"(CREATE TRIGGER search_product_added AFTER INSERT ON products BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq) VALUES ('product', new.seq); END)"_s,
        uR"(CREATE TRIGGER search_product_changed AFTER UPDATE OF name, sku, description, tags ON products BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq) VALUES ('product', new.seq); END)"_s,
        uR"(CREATE TRIGGER search_product_removed AFTER DELETE ON products BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq) VALUES ('product', old.seq); END)"_s,
        uR"(CREATE TRIGGER search_code_added AFTER INSERT ON product_codes BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq)
            SELECT 'product', seq FROM products WHERE id = new.product_id; END)"_s,
        uR"(CREATE TRIGGER search_code_removed AFTER DELETE ON product_codes BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq)
            SELECT 'product', seq FROM products WHERE id = old.product_id; END)"_s,
        uR"(CREATE TRIGGER search_object_added AFTER INSERT ON objects BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq) VALUES ('object', new.seq); END)"_s,
        uR"(CREATE TRIGGER search_object_changed AFTER UPDATE OF name, description, services, tags ON objects BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq) VALUES ('object', new.seq); END)"_s,
        uR"(CREATE TRIGGER search_object_removed AFTER DELETE ON objects BEGIN
            INSERT OR IGNORE INTO search_pending (kind, seq) VALUES ('object', old.seq); END)"_s,
        u"INSERT INTO search_pending (kind, seq) SELECT 'product', seq FROM products"_s,
        u"INSERT INTO search_pending (kind, seq) SELECT 'object', seq FROM objects"_s,
    },
    search_index::buildExisting};
    // A code trigger finds the product by id; when none matches, its SELECT yields no row and
    // nothing is queued. The two final INSERTs run after the triggers exist but fire none of them,
    // since they write search_pending rather than a watched table.
    return migration;
}

} // namespace kovra::service
