#pragma once

#include <QString>

#include <optional>

namespace kovra::service {

// A business object's name as stored: `display` is what the owner typed with
// the ends trimmed and inner runs of white space made one space; `folded` is
// its compatibility-normalised, case-folded form (for finding similar names);
// `key` decides uniqueness across the service: names that look alike have the
// same key ("Ковра", "КОВРА" and "Kовpa" with Latin letters).
struct ObjectName
{
    QString display;
    QString folded;
    QString key;
};

inline constexpr qsizetype kObjectNameMin = 2;
inline constexpr qsizetype kObjectNameMax = 100;

// The stored form, or nothing unless the name has 2 to 100 visible characters
// (grapheme clusters) and no hidden ones (see hasHiddenCharacters).
std::optional<ObjectName> objectName(const QString &typed);

// Compatibility-normalised and case-folded text, for comparing names in any script.
QString foldedText(const QString &text);

// The uniqueness key: the NFKC case-folded text in capitals, reduced to its
// confusable skeleton (Unicode TS #39, ICU's spoof checker). Capitals, because
// the confusable data pairs Cyrillic and Latin capitals (К and K) but not all
// of their small letters (к and k).
QString nameKey(const QString &text);

} // namespace kovra::service
