/*
 * Keeps the FTS5 tables search_products and search_objects, and the name keys in search_names, in
 * step with the rows queued in search_pending. catchUp reads the queue in batches and handles each
 * entry the same way. It deletes the row's old index entries and writes fresh ones from the
 * current table row, then removes the queue entry. A row that no longer exists just loses its
 * entries. indexText builds the column text from stems, whole words and Latin spellings.
 */
#include "search/search_index.h"

#include "db/database.h"
#include "text/russian_words.h"

using namespace Qt::StringLiterals;

namespace kovra::service::search_index {

namespace {

// Queue entries read per pass. catchUp keeps reading until a pass finds none, so this bounds one
// read, not the work done in one call.
constexpr int kBatch = 256;

QString columnText(const QString &text, const text::RussianStemmer &stemmer)
{
    return indexText(text::tokenize(text, stemmer));
}

void writeName(Database &db, const QString &kind, qint64 seq, const QString &name,
               const text::RussianStemmer &stemmer)
{
    db.run(u"INSERT INTO search_names (kind, seq, name_key) VALUES (?, ?, ?)"_s,
           {kind, seq, text::wordKey(text::tokenize(name, stemmer))});
}

void indexProduct(Database &db, qint64 seq, const text::RussianStemmer &stemmer)
{
    // Deleting first makes a changed product replace its old entries. A deleted product, whose
    // SELECT below finds no row, is left with none.
    db.run(u"DELETE FROM search_products WHERE rowid = ?"_s, {seq});
    db.run(u"DELETE FROM search_names WHERE kind = 'product' AND seq = ?"_s, {seq});
    QSqlQuery row = db.run(u"SELECT id, name, sku, description, tags FROM products WHERE seq = ?"_s, {seq});
    if (!row.next())
        return;
    // The codes column starts with the SKU, then each code in rowid order, separated by spaces,
    // and is tokenized as one text.
    QString codes = row.value(2).toString();
    QSqlQuery codeRows = db.run(u"SELECT code FROM product_codes WHERE product_id = ? ORDER BY rowid"_s,
                                {row.value(0).toString()});
    while (codeRows.next())
        codes += u' ' + codeRows.value(0).toString();
    // Bound in the table's column order: name (value 1), codes, tags (value 4), description (value
    // 3).
    db.run(u"INSERT INTO search_products (rowid, name, codes, tags, description) VALUES (?, ?, ?, ?, ?)"_s,
           {seq, columnText(row.value(1).toString(), stemmer), columnText(codes, stemmer),
            columnText(row.value(4).toString(), stemmer), columnText(row.value(3).toString(), stemmer)});
    writeName(db, u"product"_s, seq, row.value(1).toString(), stemmer);
}

void indexObject(Database &db, qint64 seq, const text::RussianStemmer &stemmer)
{
    db.run(u"DELETE FROM search_objects WHERE rowid = ?"_s, {seq});
    db.run(u"DELETE FROM search_names WHERE kind = 'object' AND seq = ?"_s, {seq});
    QSqlQuery row = db.run(u"SELECT name, description, services, tags FROM objects WHERE seq = ?"_s, {seq});
    if (!row.next())
        return;
    // Tags and services are joined into the one tags column, tags first.
    db.run(u"INSERT INTO search_objects (rowid, name, tags, description) VALUES (?, ?, ?, ?)"_s,
           {seq, columnText(row.value(0).toString(), stemmer),
            columnText(row.value(3).toString() + u' ' + row.value(2).toString(), stemmer),
            columnText(row.value(1).toString(), stemmer)});
    writeName(db, u"object"_s, seq, row.value(0).toString(), stemmer);
}

} // namespace

void buildExisting(Database &db)
{
    const text::RussianStemmer stemmer;
    catchUp(db, stemmer);
}

bool pending(Database &db)
{
    return db.scalar(u"SELECT 1 FROM search_pending LIMIT 1"_s).isValid();
}

int catchUp(Database &db, const text::RussianStemmer &stemmer)
{
    int done = 0;
    for (;;) {
        QList<std::pair<QString, qint64>> batch;
        QSqlQuery rows = db.run(u"SELECT kind, seq FROM search_pending LIMIT ?"_s, {kBatch});
        while (rows.next())
            batch.append({rows.value(0).toString(), rows.value(1).toLongLong()});
        // `done` counts every queue entry handled, including those whose row had vanished.
        if (batch.isEmpty())
            return done;
        for (const auto &[kind, seq] : batch) {
            // Any kind other than "product" is indexed as an object.
            if (kind == "product"_L1)
                indexProduct(db, seq, stemmer);
            else
                indexObject(db, seq, stemmer);
            // Removing each entry once it is indexed is what lets the next SELECT move on to the
            // rest of the queue.
            db.run(u"DELETE FROM search_pending WHERE kind = ? AND seq = ?"_s, {kind, seq});
            ++done;
        }
    }
}

QString indexText(const QList<text::Token> &tokens)
{
    QStringList words;
    words.reserve(tokens.size());
    for (const text::Token &token : tokens) {
        words.append(token.stem);
        // The whole word too: the stemmer cuts some forms shorter than
        // others ("пастила" to "паст", "пастилу" to "пастил"), and a
        // query's stem still finds the word it begins.
        if (token.folded != token.stem)
            words.append(token.folded);
        // `latin` is only non-empty for a Latin word that looks Cyrillic; its typed spelling is
        // added beside the stem.
        if (!token.latin.isEmpty())
            words.append(token.latin);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace kovra::service::search_index
