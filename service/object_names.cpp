/*
 * Turns a typed business-object name into its display form and a compatibility-normalised,
 * case-folded form. It gives nothing when the name holds control, format or unassigned characters,
 * or when its code-point length is outside the limits.
 */
#include "object_names.h"

#include "json_fields.h"

namespace kovra::service {

QString foldedText(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

std::optional<ObjectName> objectName(const QString &typed)
{
    // The name is simplified first, so the character and length checks apply to the cleaned text.
    const QString display = typed.simplified();
    for (const QChar c : display) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Other_NotAssigned) {
            return std::nullopt;
        }
    }
    const qsizetype length = codePointCount(display);
    if (length < kObjectNameMin || length > kObjectNameMax)
        return std::nullopt;
    return ObjectName{display, foldedText(display)};
}

} // namespace kovra::service
