/*
 * Answers a marketplace query in two passes and joins them: exact hits first, then full-text
 * matches. Exact hits are a product code, a product SKU, or a whole product or object name
 * compared by word key. Full-text matches come from the FTS5 tables, ranked by bm25. search()
 * first brings the index up to date from the search_pending queue. It then tokenizes and stems the
 * query, and drops stop words if other words remain. The first full-text pass needs every stem,
 * and if nothing is found anywhere it retries with any one stem. The merged seq lists, cut to
 * kMaxObjects and kMaxProducts, become public JSON records through public_records, which keeps
 * their order.
 */
#include "search/market_search.h"

#include "db/database.h"
#include "search/public_records.h"
#include "search/search_index.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Words that say little on their own: dropped from a query that has others.
const QSet<QString> kStopWords = {
    u"и"_s,  u"в"_s,  u"во"_s, u"на"_s, u"с"_s,  u"со"_s,  u"из"_s,  u"для"_s, u"по"_s,  u"к"_s,
    u"ко"_s, u"от"_s, u"до"_s, u"за"_s, u"у"_s,  u"о"_s,   u"об"_s,  u"а"_s,   u"или"_s, u"не"_s,
    u"без"_s, u"под"_s, u"при"_s, u"что"_s, u"как"_s, u"где"_s, u"купить"_s, u"нужен"_s, u"нужна"_s, u"нужно"_s,
};

// Reads the first column of each row as a seq, in the order the query returns them; a query with
// no rows gives an empty list.
QList<qint64> seqList(QSqlQuery &rows)
{
    QList<qint64> seqs;
    while (rows.next())
        seqs.append(rows.value(0).toLongLong());
    return seqs;
}

// `first` followed by those of `then` it lacks, at most `cap` in all.
QList<qint64> merged(const QList<qint64> &first, const QList<qint64> &then, int cap)
{
    // `seen` keeps the result free of repeats, even ones inside `first`; for example, first {5,
    // 3}, then {3, 9, 7} and cap 3 give {5, 3, 9}.
    QList<qint64> all;
    QSet<qint64> seen;
    for (const QList<qint64> *list : {&first, &then}) {
        for (const qint64 seq : *list) {
            if (all.size() < cap && !seen.contains(seq)) {
                seen.insert(seq);
                all.append(seq);
            }
        }
    }
    return all;
}

// Doubles every inner double quote and wraps the stem in quotes, so ab"c becomes "ab""c" and FTS5
// reads it as one literal string, not as an operator or a column filter.
QString quoted(const QString &stem)
{
    QString escaped = stem;
    escaped.replace(u'"', u"\"\""_s);
    return u'"' + escaped + u'"';
}

} // namespace

QString MarketSearch::matchExpression(const QStringList &stems, bool anyWord)
{
    QStringList terms;
    for (qsizetype i = 0; i < stems.size(); ++i) {
        const QString term = quoted(stems.at(i));
        // A stem also finds longer words it begins: the index keeps whole
        // words beside their stems, and the stemmer cuts some forms of a word
        // shorter than others. Short stems only as the word being typed (the
        // last one); one letter would match half the catalogue.
        const bool typing = i == stems.size() - 1;
        // For stems ["сыр", "молок"], "сыр" is not last and has three letters, so it stays "сыр".
        // "молок" has five letters, so it becomes ("молок" OR "молок"*). A one-letter last stem
        // stays exact.
        if (stems.at(i).size() >= 4 || (typing && stems.at(i).size() >= 2))
            terms.append(u"("_s + term + u" OR "_s + term + u"*)"_s);
        else
            terms.append(term);
    }
    // With no stems the result is the empty string, which rankedProducts and rankedObjects answer
    // with no rows.
    return terms.join(anyWord ? u" OR "_s : u" AND "_s);
}

QJsonObject MarketSearch::search(const QString &query)
{
    // The check avoids opening a transaction when the triggers noted nothing. Otherwise the new
    // index rows and the removal of their search_pending marks are committed together before the
    // reads below.
    if (search_index::pending(m_db)) {
        Transaction transaction(m_db);
        search_index::catchUp(m_db, m_stemmer);
        transaction.commit();
    }

    const QList<text::Token> tokens = text::tokenize(query, m_stemmer);
    // With no tokens the answer is the newest public products and the newest objects by seq, and
    // it has no "semantic" part.
    if (tokens.isEmpty()) {
        QSqlQuery products = m_db.run(u"SELECT p.seq FROM products p JOIN objects o ON o.id = p.object_id WHERE "_s
                                          + QLatin1StringView(kPublicProduct) + u" ORDER BY p.seq DESC LIMIT ?"_s,
                                      {kMaxProducts});
        QSqlQuery objects = m_db.run(u"SELECT seq FROM objects ORDER BY seq DESC LIMIT ?"_s, {kMaxObjects});
        return QJsonObject{{u"objects"_s, objectRecords(seqList(objects))},
                           {u"products"_s, productRecords(seqList(products))}};
    }

    // writeName stores the word key of every product and object name in search_names. Comparing it
    // with the key of the whole query finds a query that spells an entire name.
    const QString key = text::wordKey(tokens);
    const QList<qint64> exactProductSeqs = exactProducts(query, key);
    const QList<qint64> exactObjectSeqs = exactObjects(key);
    // `exact` only sets the semantic status; the exact lists are merged ahead of the ranked ones
    // either way.
    const bool exact = !exactProductSeqs.isEmpty() || !exactObjectSeqs.isEmpty();

    QStringList stems;
    QStringList words;
    bool meaningful = false;
    // `meaningful` becomes true as soon as one token is not a stop word. If every token is a stop
    // word, all of them are kept so the query still has terms.
    for (const text::Token &token : tokens)
        meaningful = meaningful || !kStopWords.contains(token.folded);
    for (const text::Token &token : tokens) {
        // Two forms of one word share a stem and give one term. `words` keeps the folded form of
        // each kept stem for the "concepts" answer.
        if ((meaningful && kStopWords.contains(token.folded)) || stems.contains(token.stem))
            continue;
        // At most kMaxTerms (12) distinct stems are used; later tokens are ignored.
        if (stems.size() == kMaxTerms)
            break;
        stems.append(token.stem);
        words.append(token.folded);
    }

    QList<qint64> products = rankedProducts(matchExpression(stems, false));
    QList<qint64> objects = rankedObjects(matchExpression(stems, false));
    // No row holds every word: rows that hold some of them, best first.
    if (products.isEmpty() && objects.isEmpty() && stems.size() > 1) {
        products = rankedProducts(matchExpression(stems, true));
        objects = rankedObjects(matchExpression(stems, true));
    }

    QJsonObject semantic{{u"status"_s, exact ? u"exact"_s : u"words"_s},
                         {u"concepts"_s, QJsonArray::fromStringList(words)}};
    // Exact hits lead and the ranked ones fill the rest without repeats. For example, exact {8}
    // and ranked {4, 8, 2} give 8, 4, 2.
    return QJsonObject{{u"objects"_s, objectRecords(merged(exactObjectSeqs, objects, kMaxObjects))},
                       {u"products"_s, productRecords(merged(exactProductSeqs, products, kMaxProducts))},
                       {u"semantic"_s, semantic}};
}

// Three lookups, each limited to public products: the raw query as a product code, and the raw
// query as a non-empty SKU. The SKU comparison uses SQLite's NOCASE, which folds ASCII letters
// only. The third is the word key as a product name. They are merged in that order, at most
// kMaxProducts.
QList<qint64> MarketSearch::exactProducts(const QString &query, const QString &key)
{
    const QString publicProduct = QLatin1StringView(kPublicProduct);
    QSqlQuery byCode = m_db.run(u"SELECT p.seq FROM product_codes c JOIN products p ON p.id = c.product_id"
                                " JOIN objects o ON o.id = p.object_id WHERE c.code = ? AND "_s
                                    + publicProduct + u" ORDER BY p.seq"_s,
                                {query});
    // `p.sku <> ''` keeps products that have no SKU out of this lookup.
    QSqlQuery bySku = m_db.run(u"SELECT p.seq FROM products p JOIN objects o ON o.id = p.object_id"
                               " WHERE p.sku <> '' AND p.sku = ? COLLATE NOCASE AND "_s
                                   + publicProduct + u" ORDER BY p.seq"_s,
                               {query});
    QSqlQuery byName = m_db.run(u"SELECT p.seq FROM search_names n JOIN products p ON p.seq = n.seq"
                                " JOIN objects o ON o.id = p.object_id"
                                " WHERE n.kind = 'product' AND n.name_key = ? AND "_s
                                    + publicProduct + u" ORDER BY p.seq"_s,
                                {key});
    return merged(merged(seqList(byCode), seqList(bySku), kMaxProducts), seqList(byName), kMaxProducts);
}

QList<qint64> MarketSearch::exactObjects(const QString &key)
{
    // Objects whose stored name key equals the query's, lowest seq first.
    QSqlQuery rows = m_db.run(u"SELECT seq FROM search_names WHERE kind = 'object' AND name_key = ? ORDER BY seq"_s,
                              {key});
    return seqList(rows);
}

// SQLite's bm25 scores a better match lower, so ascending order puts the best first. The weights
// 10, 8, 4 and 1 follow the table's columns: name, codes, tags, description. Equal scores put the
// newest seq first.
QList<qint64> MarketSearch::rankedProducts(const QString &expression)
{
    if (expression.isEmpty())
        return {};
    // Name first, then codes, tags and the description.
    QSqlQuery rows = m_db.run(u"SELECT p.seq FROM search_products JOIN products p ON p.seq = search_products.rowid"
                              " JOIN objects o ON o.id = p.object_id WHERE search_products MATCH ? AND "_s
                                  + QLatin1StringView(kPublicProduct)
                                  + u" ORDER BY bm25(search_products, 10.0, 8.0, 4.0, 1.0), p.seq DESC LIMIT ?"_s,
                              {expression, kMaxProducts});
    return seqList(rows);
}

QList<qint64> MarketSearch::rankedObjects(const QString &expression)
{
    if (expression.isEmpty())
        return {};
    // Object weights 10, 4 and 1 apply to name, tags (which also hold the services) and
    // description.
    QSqlQuery rows = m_db.run(u"SELECT o.seq FROM search_objects JOIN objects o ON o.seq = search_objects.rowid"
                              " WHERE search_objects MATCH ?"
                              " ORDER BY bm25(search_objects, 10.0, 4.0, 1.0), o.seq DESC LIMIT ?"_s,
                              {expression, kMaxObjects});
    return seqList(rows);
}

QJsonArray MarketSearch::productRecords(const QList<qint64> &seqs)
{
    // Photo::Shown by default: every seq this class passes here comes from a query limited by
    // kPublicProduct.
    return public_records::products(m_db, seqs);
}

QJsonArray MarketSearch::objectRecords(const QList<qint64> &seqs)
{
    return public_records::objects(m_db, seqs);
}

} // namespace kovra::service
