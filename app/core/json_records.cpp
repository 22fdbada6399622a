/*
 * Converts JSON records into QVariantMaps, handing back the map from an earlier read whenever the
 * new JSON would convert to an identical map. The constructor indexes the earlier records by their
 * string identity. take looks a record up by the same key and checks it with converts, which walks
 * the CBOR form of the JSON against the map recursively. A record without a string identity,
 * without an earlier match, or with any difference is converted afresh.
 */
#include "json_records.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonValue>

namespace kovra {

namespace {

bool sameMap(const QCborMap &json, const QVariantMap &map);

// QJsonObject::toVariantMap converts through CBOR; comparing in the same
// terms keeps integers and doubles apart as the converted maps do.
bool sameValue(const QCborValue &json, const QVariant &value)
{
    // Arrays match only with the same length and matching elements in the same order.
    if (json.isArray()) {
        if (value.typeId() != QMetaType::QVariantList)
            return false;
        const QCborArray items = json.toArray();
        const QVariantList list = value.toList();
        if (items.size() != list.size())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!sameValue(items.at(i), list.at(i)))
                return false;
        }
        return true;
    }
    if (json.isMap())
        return value.typeId() == QMetaType::QVariantMap && sameMap(json.toMap(), value.toMap());
    // A leaf must match in both type and value, so an equal value of another type counts as a
    // change and the reused map never alters a field's type.
    const QVariant converted = json.toVariant();
    return converted.typeId() == value.typeId() && converted == value;
}

bool sameMap(const QCborMap &json, const QVariantMap &map)
{
    // The size check catches a map with an extra key that the loop over the JSON keys would never
    // visit.
    if (json.size() != map.size())
        return false;
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        const auto found = map.constFind(it.key().toString());
        if (found == map.constEnd() || !sameValue(it.value(), *found))
            return false;
    }
    return true;
}

}

JsonRecords::JsonRecords(const QList<QVariantMap> &earlier, const QString &identity) : m_identity(identity)
{
    m_earlier.reserve(earlier.size());
    for (const QVariantMap &record : earlier) {
        const QVariant id = record.value(identity);
        // Records whose identity is missing or not a string are never reused; a later record with
        // the same id replaces the earlier one in the hash.
        if (id.typeId() == QMetaType::QString)
            m_earlier.insert(id.toString(), record);
    }
}

QVariantMap JsonRecords::take(const QJsonObject &record) const
{
    const QJsonValue id = record.value(m_identity);
    if (id.isString()) {
        const auto earlier = m_earlier.constFind(id.toString());
        if (earlier != m_earlier.constEnd() && converts(record, *earlier))
            return *earlier;
    }
    return record.toVariantMap();
}

bool JsonRecords::converts(const QJsonObject &record, const QVariantMap &map)
{
    return sameMap(QCborMap::fromJsonObject(record), map);
}

}
