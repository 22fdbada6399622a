/*
 * Defines schema version 1 as a fixed list of SQL statements, run in list order. Tables come
 * before the indexes on them, and referenced tables before the tables that reference them.
 */
#include "db/migrations/migrations.h"

namespace kovra::service {

// Version 1: accounts and sessions, registration challenges, business
// objects with their members, and the catalogue and stock tables that the
// demo data fills. Ids are random text; `seq` keeps the order of creation.
// Amounts are integers: *_cents in hundredths of a som, *_milli in
// thousandths of a unit. Names that must be unique or searchable regardless of
// case keep a case-folded copy (`*_folded`, computed by the service), because
// SQLite folds ASCII letters only.
const Migration &migration0001()
{
    // Unique indexes treat NULLs as distinct, so the category index uses COALESCE(parent_id, '')
    // to make top-level names clash too. The sku index covers only non-empty SKUs, so any number
    // of products may leave SKU empty. UNIQUE (object_id, client_key) lets drafts with no key yet
    // coexist. Lines reference products without a cascade, so a product that appears on any line
    // cannot be deleted. CHECKs keep quantities positive and prices non-negative.
    static const Migration migration{{
    QStringLiteral(R"(CREATE TABLE accounts (
        id TEXT PRIMARY KEY,
        account TEXT NOT NULL UNIQUE,
        channel TEXT NOT NULL CHECK (channel IN ('email', 'phone')),
        password_hash TEXT NOT NULL,
        must_change_password INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL))"),
    QStringLiteral(R"(CREATE TABLE sessions (
        token_hash BLOB PRIMARY KEY,
        account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        created_at INTEGER NOT NULL,
        revoked INTEGER NOT NULL DEFAULT 0))"),
    QStringLiteral("CREATE INDEX sessions_by_account ON sessions(account_id)"),
    QStringLiteral(R"(CREATE TABLE registration_challenges (
        id TEXT PRIMARY KEY,
        account TEXT NOT NULL,
        channel TEXT NOT NULL CHECK (channel IN ('email', 'phone')),
        password_hash TEXT NOT NULL,
        code_hash BLOB NOT NULL,
        expires_at INTEGER NOT NULL,
        attempts INTEGER NOT NULL DEFAULT 0,
        used INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL))"),
    QStringLiteral(R"(CREATE TABLE objects (
        seq INTEGER PRIMARY KEY,
        id TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        name_folded TEXT NOT NULL UNIQUE,
        kind TEXT NOT NULL CHECK (kind IN ('factory', 'plant', 'workshop', 'shop', 'warehouse', 'production')),
        available INTEGER NOT NULL DEFAULT 1,
        description TEXT NOT NULL DEFAULT '',
        address TEXT NOT NULL DEFAULT '',
        contact TEXT NOT NULL DEFAULT '',
        services TEXT NOT NULL DEFAULT '',
        tags TEXT NOT NULL DEFAULT '',
        owner_last_name TEXT NOT NULL DEFAULT '',
        owner_first_name TEXT NOT NULL DEFAULT '',
        owner_patronymic TEXT NOT NULL DEFAULT '',
        logo_path TEXT,
        cover_path TEXT,
        created_at INTEGER NOT NULL,
        updated_at INTEGER NOT NULL))"),
    QStringLiteral(R"(CREATE TABLE members (
        object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
        account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        role TEXT NOT NULL CHECK (role IN ('owner', 'manager', 'stock', 'cashier', 'viewer')),
        created_at INTEGER NOT NULL,
        PRIMARY KEY (object_id, account_id)))"),
    QStringLiteral("CREATE INDEX members_by_account ON members(account_id)"),
    QStringLiteral(R"(CREATE TABLE categories (
        seq INTEGER PRIMARY KEY,
        id TEXT NOT NULL UNIQUE,
        object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        name_folded TEXT NOT NULL,
        parent_id TEXT REFERENCES categories(id) ON DELETE CASCADE,
        created_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE UNIQUE INDEX categories_unique_name"
                   " ON categories(object_id, COALESCE(parent_id, ''), name_folded)"),
    QStringLiteral(R"(CREATE TABLE products (
        seq INTEGER PRIMARY KEY,
        id TEXT NOT NULL UNIQUE,
        object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        name_folded TEXT NOT NULL,
        sku TEXT NOT NULL DEFAULT '',
        description TEXT NOT NULL DEFAULT '',
        tags TEXT NOT NULL DEFAULT '',
        unit TEXT NOT NULL CHECK (unit IN ('pcs', 'kg', 'm', 'l')),
        stock_milli INTEGER NOT NULL DEFAULT 0,
        sale_cents INTEGER NOT NULL DEFAULT 0,
        purchase_cents INTEGER NOT NULL DEFAULT 0 CHECK (purchase_cents >= 0),
        pricing_mode TEXT NOT NULL DEFAULT 'manual' CHECK (pricing_mode IN ('manual', 'auto')),
        category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
        listed INTEGER NOT NULL DEFAULT 0,
        active INTEGER NOT NULL DEFAULT 1,
        created_at INTEGER NOT NULL,
        updated_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE INDEX products_by_object ON products(object_id, seq)"),
    QStringLiteral("CREATE UNIQUE INDEX products_unique_sku ON products(object_id, sku) WHERE sku <> ''"),
    QStringLiteral(R"(CREATE TABLE product_codes (
        product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
        object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
        code TEXT NOT NULL,
        PRIMARY KEY (product_id, code),
        UNIQUE (object_id, code)))"),
    QStringLiteral(R"(CREATE TABLE stock_operations (
        seq INTEGER PRIMARY KEY,
        id TEXT NOT NULL UNIQUE,
        object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('receipt', 'shipment')),
        status TEXT NOT NULL CHECK (status IN ('draft', 'confirmed')),
        client_key TEXT,
        note TEXT NOT NULL DEFAULT '',
        created_by TEXT REFERENCES accounts(id) ON DELETE SET NULL,
        created_at INTEGER NOT NULL,
        confirmed_at INTEGER,
        UNIQUE (object_id, client_key)))"),
    QStringLiteral(R"(CREATE TABLE stock_operation_lines (
        operation_id TEXT NOT NULL REFERENCES stock_operations(id) ON DELETE CASCADE,
        line_no INTEGER NOT NULL,
        product_id TEXT NOT NULL REFERENCES products(id),
        quantity_milli INTEGER NOT NULL CHECK (quantity_milli > 0),
        unit_cents INTEGER NOT NULL DEFAULT 0 CHECK (unit_cents >= 0),
        PRIMARY KEY (operation_id, line_no)))"),
}, {}};
    // The same static instance is returned on every call; it is built once, on the first.
    return migration;
}

} // namespace kovra::service
