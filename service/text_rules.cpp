/*
 * Checks and cleans user-typed strings before they are stored or logged. A shared ICU-based test
 * decides which code points are hidden, and a code-point walker that passes lone surrogates
 * through as themselves feeds both hasHiddenCharacters and escapedForLog. visibleLength counts
 * grapheme clusters via QTextBoundaryFinder, and cleanText makes a lighter per-UTF-16-unit pass
 * against Qt's own control and format categories.
 */
#include "text_rules.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace kovra::service {

namespace {

constexpr char32_t kBrailleBlank = 0x2800; // shows as nothing, yet is no space

bool hidden(char32_t c)
{
    // General categories are tested first; default-ignorable and bidi-control properties then
    // catch characters whose category alone would let them through.
    switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        break;
    }
    return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)
        || u_hasBinaryProperty(UChar32(c), UCHAR_BIDI_CONTROL) || c == kBrailleBlank;
}

// Calls `visit(codePoint, unitsTaken)` for each code point; a lone surrogate
// is passed as itself.
template<typename Visit>
void forEachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text.at(i + 1)), 2);
            i += 2;
        } else {
            visit(char32_t(c.unicode()), 1);
            ++i;
        }
    }
}

} // namespace

bool hasHiddenCharacters(QStringView text)
{
    bool found = false;
    // The whole text is visited even after a hit; the result only ever flips from false to true.
    forEachCodePoint(text, [&](char32_t c, int) { found = found || hidden(c); });
    return found;
}

qsizetype visibleLength(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    // The finder starts at position 0 and returns -1 once past the end, so each move to a positive
    // boundary closes one cluster; an empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString escapedForLog(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    qsizetype at = 0;
    forEachCodePoint(text, [&](char32_t c, int units) {
        if (hidden(c) || c == U'\\')
            escaped += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            escaped += text.sliced(at, units);
        // `at` tracks the UTF-16 offset of the current code point, so visible characters are
        // copied from the original, surrogate pairs included.
        at += units;
    });
    return escaped;
}

bool cleanText(QStringView text, bool multiLine)
{
    // Walks UTF-16 units, not code points; a lone surrogate is neither control nor format and so
    // passes here.
    for (const QChar c : text) {
        if (multiLine && (c == u'\n' || c == u'\r' || c == u'\t'))
            continue;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

} // namespace kovra::service
