#pragma once

#include <QString>

#include <optional>

namespace kovra::service {

// A business object's name as stored: `display` is what the owner typed with
// the ends trimmed and inner runs of white space made one space; `folded` is
// the form that decides uniqueness across the service ("Ковра" and "КОВРА"
// are the same name).
struct ObjectName
{
    QString display;
    QString folded;
};

inline constexpr qsizetype kObjectNameMin = 2;
inline constexpr qsizetype kObjectNameMax = 100;

// The stored form, or nothing unless the name has 2 to 100 visible characters
// (code points) and no control or format characters.
std::optional<ObjectName> objectName(const QString &typed);

// Compatibility-normalised and case-folded text, for comparing names in any script.
QString foldedText(const QString &text);

} // namespace kovra::service
