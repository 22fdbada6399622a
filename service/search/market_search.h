#pragma once

#include "text/russian_words.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kovra::service {

class Database;

// What a buyer may see of a product: listed, in use, sold by a shop. An SQL
// condition on the product "p" and its object "o"; its photo is shown to
// every signed-in account on the same terms.
inline constexpr auto kPublicProduct = "p.listed = 1 AND p.active = 1 AND o.kind = 'shop'";

// The marketplace search: business objects and the products of shops that
// a buyer may see, found by words in any of their forms, by a whole name or
// by a code. Answers only public views: no purchase prices, stock counts,
// owner names or roles.
class MarketSearch
{
public:
    static constexpr int kMaxProducts = 60;
    static constexpr int kMaxObjects = 20;
    static constexpr int kMaxQueryLength = 200; // code points
    static constexpr int kMaxTerms = 12;

    explicit MarketSearch(Database &db) : m_db(db) {}

    // {"objects": [...], "products": [...], "semantic": {...}} for a trimmed
    // query. The empty query answers the newest objects and products, with
    // no interpretation. The caller bounds the length.
    QJsonObject search(const QString &query);

    // The FTS5 expression for a query's words: each stem quoted (so no word
    // is read as an operator), all required, and also as the beginning of
    // longer words (stems of four letters or more, and the last word, which
    // may still be being typed); with `anyWord` one of them suffices. Empty
    // without words.
    static QString matchExpression(const QStringList &stems, bool anyWord);

private:
    QList<qint64> exactProducts(const QString &query, const QString &key);
    QList<qint64> exactObjects(const QString &key);
    QList<qint64> rankedProducts(const QString &expression);
    QList<qint64> rankedObjects(const QString &expression);
    QJsonArray productRecords(const QList<qint64> &seqs);
    QJsonArray objectRecords(const QList<qint64> &seqs);

    Database &m_db;
    text::RussianStemmer m_stemmer;
};

} // namespace kovra::service
