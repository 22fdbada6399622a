#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kovra::service {

class Database;

namespace text {
class RussianStemmer;
struct Token;
} // namespace text

// The marketplace's full-text index: an FTS5 table of products (name, codes
// with the article number, tags, description) and one of business objects
// (name, tags with services, description). Rows hold the words' stems (see
// text::tokenize), so "молоко" finds "молока" and "Молоко"; a Latin word that
// looks Cyrillic is also kept as typed. Beside them, the word key of every
// name (text::wordKey), to recognise a query that is a whole name.
//
// Triggers on the product, code and object tables note which rows changed
// (in the same transaction as the change, whatever code made it); catchUp()
// brings those rows into the index, and a search runs it before it reads.
namespace search_index {

// Indexes every row the schema step that adds the index marked (migration 6).
void buildExisting(Database &db);

// Indexes the rows changed since the last call. Runs inside the caller's
// transaction, if any. Returns the number of rows looked at.
int catchUp(Database &db, const text::RussianStemmer &stemmer);

// True when rows wait for catchUp().
bool pending(Database &db);

// The text of one index column: each token's stem and whole word, and the
// Latin spelling of a Latin word that looks Cyrillic.
QString indexText(const QList<text::Token> &tokens);

} // namespace search_index

} // namespace kovra::service
