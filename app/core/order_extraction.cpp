/*
 * Checks the service's extraction answer and copies it into an OrderExtraction. decode requires a
 * values map holding every key of keys(), then an evidence map, three lists of quoted texts, an
 * intent text and a readiness flag. Any gap or wrong type throws ResponseShapeError, so callers
 * get a whole result or none.
 */
#include "order_extraction.h"

#include "order_api_exception.h"

namespace kovra {

namespace {

bool isNull(const QVariant &value)
{
    // Valid and null is a stored null, which the parameter checks accept. An empty QVariant, which
    // value() returns for a missing key, is invalid and so fails.
    return value.isNull() && value.isValid();
}

bool isNumber(const QVariant &value)
{
    // Both integer and floating types pass, so a number counts whichever way it was parsed.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

// A list of records each holding a text under `key`.
QStringList quotedTexts(const QVariantMap &answer, const QString &listKey, const QString &key)
{
    const QVariant list = answer.value(listKey);
    // A missing key yields an invalid variant, so it fails this check like a wrong type does.
    if (list.typeId() != QMetaType::QVariantList)
        throw ResponseShapeError("an extraction list is missing or not a list");
    QStringList texts;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            throw ResponseShapeError("an extraction list element is not a record");
        const QVariant text = item.toMap().value(key);
        if (text.typeId() != QMetaType::QString)
            throw ResponseShapeError("an extraction list element carries no text");
        texts.append(text.toString());
    }
    return texts;
}

}

const QStringList &OrderExtraction::keys()
{
    static const QStringList all{QStringLiteral("service"),  QStringLiteral("material"),
                                 QStringLiteral("thickness_mm"), QStringLiteral("quantity"),
                                 QStringLiteral("city"),     QStringLiteral("deadline")};
    return all;
}

OrderExtraction OrderExtraction::decode(const QVariantMap &answer)
{
    const QVariant values = answer.value(QStringLiteral("values"));
    if (values.typeId() != QMetaType::QVariantMap)
        throw ResponseShapeError("the extraction carries no values");
    const QVariantMap map = values.toMap();
    OrderExtraction extraction;
    for (const QString &key : keys()) {
        // The key must be present even when its value is null; null means "not found", absence is
        // refused.
        if (!map.contains(key))
            throw ResponseShapeError("the extraction lacks a parameter");
        const QVariant value = map.value(key);
        const bool numeric = key == QLatin1String("thickness_mm") || key == QLatin1String("quantity");
        // For example, "quantity" set to 3 or to null fits, while "quantity" set to "3" throws.
        const bool fits = isNull(value) || (numeric ? isNumber(value) : value.typeId() == QMetaType::QString);
        if (!fits)
            throw ResponseShapeError("an extraction parameter has the wrong type");
        extraction.values.insert(key, value);
    }
    // The evidence is only checked to be a map, not kept.
    if (answer.value(QStringLiteral("evidence")).typeId() != QMetaType::QVariantMap)
        throw ResponseShapeError("the extraction evidence is not a map");
    extraction.questions = quotedTexts(answer, QStringLiteral("questions"), QStringLiteral("question"));
    extraction.dimensions = quotedTexts(answer, QStringLiteral("dimensions"), QStringLiteral("quote"));
    extraction.ranges = quotedTexts(answer, QStringLiteral("ranges"), QStringLiteral("quote"));
    const QVariant intent = answer.value(QStringLiteral("intent"));
    if (intent.typeId() != QMetaType::QString)
        throw ResponseShapeError("the extraction intent is not a text");
    extraction.intent = intent.toString();
    const QVariant ready = answer.value(QStringLiteral("ready_for_matching"));
    if (ready.typeId() != QMetaType::Bool)
        throw ResponseShapeError("the extraction readiness is not a flag");
    extraction.readyForMatching = ready.toBool();
    return extraction;
}

}
