/*
 * Holds the fixed unit table, built once on first call, and finds a key's label by scanning it in
 * order.
 */
#include "units.h"

namespace kovra {

const QList<QPair<QString, QString>> &unitOptions()
{
    static const QList<QPair<QString, QString>> list = {{QStringLiteral("pcs"), QStringLiteral("шт.")},
                                                        {QStringLiteral("kg"), QStringLiteral("кг")},
                                                        {QStringLiteral("m"), QStringLiteral("м")},
                                                        {QStringLiteral("l"), QStringLiteral("л")}};
    return list;
}

QString unitLabel(const QString &unit)
{
    for (const auto &[key, label] : unitOptions()) {
        if (key == unit)
            return label;
    }
    // An unknown or empty key falls through to the empty string.
    return {};
}

}
