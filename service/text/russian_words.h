#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringView>

struct sb_stemmer;

namespace kovra::service::text {

// The Snowball Russian stemmer: "молоко", "молока" and "молоком" share the
// stem "молок". Words go in case-folded. One instance may be used from any
// thread; calls are serialised, since a Snowball stemmer keeps its work in
// itself.
class RussianStemmer
{
public:
    RussianStemmer();
    ~RussianStemmer();
    RussianStemmer(const RussianStemmer &) = delete;
    RussianStemmer &operator=(const RussianStemmer &) = delete;

    // The stem of a Cyrillic word; any other word comes back as it is.
    QString stem(const QString &foldedWord) const;

private:
    sb_stemmer *m_stemmer;
    mutable QMutex m_lock;
};

// One word or number of a text.
struct Token
{
    enum class Kind { Word, Number };

    Kind kind = Kind::Word;
    qsizetype start = 0; // UTF-16 position in the text, end excluded
    qsizetype end = 0;
    // Compatibility-normalised and case-folded, "ё" as "е"; Latin letters
    // that look Cyrillic inside a Cyrillic word ("мoлoкo" typed with Latin
    // o's) made Cyrillic. A Latin word written only with such letters
    // ("COK") is taken for the Cyrillic word it looks like ("сок"); its Latin
    // spelling stays in `latin`.
    QString folded;
    QString latin;
    // `folded` as the stemmer reduces it; numbers and non-Cyrillic words as they are.
    QString stem;

    bool isNumber() const { return kind == Kind::Number; }
    bool isWord() const { return kind == Kind::Word; }
};

// Splits a text into words and numbers. A word is a run of letters (with
// their combining marks), a number a run of decimal digits; a change from one
// to the other ends a token, so "3мм" is "3" and "мм", and "М400" is "м" and
// "400". Everything else separates tokens.
QList<Token> tokenize(QStringView text, const RussianStemmer &stemmer);

// The case-folded, look-alike-free spelling of a whole text, its words and
// numbers joined by single spaces: texts that read the same have the same key.
QString wordKey(const QList<Token> &tokens);

// The Cyrillic letter a Latin letter looks like (capitals compared, the way
// object names are compared), or 0. Both are case-folded small letters.
char16_t cyrillicLookAlike(char16_t latin);

// The value of a run of decimal digits in any script, or -1 when it exceeds `limit`.
qint64 numberValue(QStringView digits, qint64 limit);

} // namespace kovra::service::text
