/*
 * Turns free text into search tokens: tokenize walks the text by code point, cuts it into runs of
 * letters or runs of digits, and folds each run so that spellings that read the same compare
 * equal. Words are NFKC-normalised, case-folded and have ё mapped to е by foldedWord; Latin
 * look-alikes are then made Cyrillic through cyrillicLookAlike, and only words that end up
 * Cyrillic are passed to the RussianStemmer. Numbers are rewritten as ASCII digits, numberValue
 * reads a digit run with an upper bound, and wordKey joins the folded forms into one comparison
 * key. The stemmer wraps a single Snowball instance behind a mutex.
 */
#include "text/russian_words.h"

#include <libstemmer.h>

#include <QMutexLocker>

#include <stdexcept>

namespace kovra::service::text {

namespace {

bool isCyrillic(char32_t c)
{
    // Only the main Cyrillic block counts here; a word with letters from any other block is left
    // unstemmed.
    return c >= 0x0400 && c <= 0x04FF;
}

bool containsCyrillic(QStringView word)
{
    for (const QChar c : word) {
        if (isCyrillic(c.unicode()))
            return true;
    }
    return false;
}

// Reads the code point at `i` (a lone surrogate as itself) and its length.
char32_t codePointAt(QStringView text, qsizetype i, int *units)
{
    const QChar c = text.at(i);
    // A high surrogate counts as a pair only when a low one follows inside the view; otherwise
    // each half is returned alone with a length of 1, so callers always advance.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

QString foldedWord(QStringView word)
{
    // Case folding runs before the ё replacement, so a capital Ё has already become ё and is
    // caught by the single replace.
    QString folded = word.toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
    folded.replace(QChar(u'ё'), QChar(u'е'));
    return folded;
}

} // namespace

RussianStemmer::RussianStemmer() : m_stemmer(sb_stemmer_new("russian", "UTF_8"))
{
    // sb_stemmer_new gives null when the algorithm or encoding is not built in; failing here keeps
    // stem from ever running on a null stemmer.
    if (!m_stemmer)
        throw std::runtime_error("the Snowball Russian stemmer is not available");
}

RussianStemmer::~RussianStemmer()
{
    sb_stemmer_delete(m_stemmer);
}

QString RussianStemmer::stem(const QString &foldedWord) const
{
    // Checked again here because callers may pass any word; a Latin or digit-only word skips the
    // lock and the conversion entirely.
    if (!containsCyrillic(foldedWord))
        return foldedWord;
    const QByteArray utf8 = foldedWord.toUtf8();
    // The lock is held until return: the stemmed buffer belongs to the stemmer and is overwritten
    // by the next call, so it is copied into the QString before the locker releases.
    QMutexLocker locker(&m_lock);
    const sb_symbol *stemmed =
        sb_stemmer_stem(m_stemmer, reinterpret_cast<const sb_symbol *>(utf8.constData()), int(utf8.size()));
    // A null result from sb_stemmer_stem is reported as bad_alloc rather than returned as an empty
    // stem.
    if (!stemmed)
        throw std::bad_alloc();
    return QString::fromUtf8(reinterpret_cast<const char *>(stemmed), sb_stemmer_length(m_stemmer));
}

char16_t cyrillicLookAlike(char16_t latin)
{
    // The pairs whose capitals the confusable data treats as one letter
    // (A and А, B and В, ..., Y and У), as object names are compared.
    switch (latin) {
    case u'a': return u'а';
    case u'b': return u'в';
    case u'c': return u'с';
    case u'e': return u'е';
    case u'h': return u'н';
    case u'k': return u'к';
    case u'm': return u'м';
    case u'o': return u'о';
    case u'p': return u'р';
    case u't': return u'т';
    case u'x': return u'х';
    case u'y': return u'у';
    default: return 0;
    }
}

qint64 numberValue(QStringView digits, qint64 limit)
{
    qint64 value = 0;
    // Example with limit 999 and "1000": after "100" the last digit 0 gives (999 - 0) / 10 = 99,
    // and 100 > 99 returns -1 before value * 10 could exceed the limit.
    for (qsizetype i = 0; i < digits.size();) {
        int units = 1;
        const int digit = QChar::digitValue(codePointAt(digits, i, &units));
        i += units;
        // Code points that are not decimal digits are skipped rather than ending the number.
        if (digit < 0)
            continue;
        if (value > (limit - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

QList<Token> tokenize(QStringView text, const RussianStemmer &stemmer)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        int units = 1;
        const char32_t first = codePointAt(text, i, &units);
        const bool letter = QChar::isLetter(first);
        // Punctuation, spaces and symbols are stepped over one code point at a time and never
        // start a token.
        if (!letter && !QChar::isDigit(first)) {
            i += units;
            continue;
        }
        Token token;
        token.kind = letter ? Token::Kind::Word : Token::Kind::Number;
        token.start = i;
        i += units;
        while (i < text.size()) {
            const char32_t next = codePointAt(text, i, &units);
            // A word keeps its combining marks, so a letter with a separate accent stays one
            // token; a number stops at the first non-digit, which is how "3мм" splits into two
            // tokens.
            const bool continues = letter ? (QChar::isLetter(next) || QChar::isMark(next)) : QChar::isDigit(next);
            if (!continues)
                break;
            i += units;
        }
        token.end = i;
        const QStringView source = text.sliced(token.start, token.end - token.start);
        if (token.isNumber()) {
            // Digits of any script, written as ASCII digits; a run too long
            // for a number stays a code made of digits.
            QString digits;
            for (qsizetype at = 0; at < source.size();) {
                const int value = QChar::digitValue(codePointAt(source, at, &units));
                at += units;
                // Each code point here passed isDigit in the scan above, so value is 0 to 9; "٣٤"
                // written in Arabic-Indic digits becomes "34".
                digits += QChar(char16_t(u'0' + value));
            }
            token.folded = digits;
            token.stem = digits;
        } else {
            QString folded = foldedWord(source);
            bool cyrillic = containsCyrillic(folded);
            // In a word that already holds Cyrillic, each Latin look-alike is replaced and other
            // Latin letters stay as they are.
            if (cyrillic) {
                for (QChar &c : folded) {
                    if (const char16_t look = cyrillicLookAlike(c.unicode()))
                        c = QChar(look);
                }
            } else {
                QString mapped = folded;
                // An empty word never counts as a look-alike. Example: "cok" maps letter by letter
                // to "сок", so `latin` keeps "cok" and the word is stemmed as Cyrillic; "cod"
                // keeps "cod", since d has no look-alike.
                bool allLookAlike = !folded.isEmpty();
                for (QChar &c : mapped) {
                    const char16_t look = cyrillicLookAlike(c.unicode());
                    allLookAlike = allLookAlike && look != 0;
                    if (look)
                        c = QChar(look);
                }
                if (allLookAlike) {
                    token.latin = folded;
                    folded = mapped;
                    cyrillic = true;
                }
            }
            token.folded = folded;
            // stem() makes the same Cyrillic check itself; testing here also spares the call for
            // Latin words.
            token.stem = cyrillic ? stemmer.stem(folded) : folded;
        }
        tokens.append(token);
    }
    return tokens;
}

QString wordKey(const QList<Token> &tokens)
{
    QStringList words;
    words.reserve(tokens.size());
    for (const Token &token : tokens)
        words.append(token.folded);
    // The folded forms, not the stems, are joined, so "молоко" and "молока" give different keys
    // while "Молоко" and "мoлoкo" typed with Latin o's give the same one.
    return words.join(QLatin1Char(' '));
}

} // namespace kovra::service::text
