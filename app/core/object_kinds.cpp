/*
 * Maps a business object's kind code to its Russian label through a fixed table built on first
 * use.
 */
#include "object_kinds.h"

#include <QHash>

namespace kovra {

QString kindLabel(const QString &kind)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("factory"), QStringLiteral("Завод")},
        {QStringLiteral("plant"), QStringLiteral("Фабрика")},
        {QStringLiteral("workshop"), QStringLiteral("Мастерская")},
        {QStringLiteral("shop"), QStringLiteral("Магазин")},
        {QStringLiteral("warehouse"), QStringLiteral("Склад")},
        {QStringLiteral("production"), QStringLiteral("Цех")},
    };
    // value returns an empty QString for a code outside the table.
    return labels.value(kind);
}

}
