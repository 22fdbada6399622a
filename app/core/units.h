#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace kovra {

// The units a product is counted in, in the order forms list them: key and
// label. The catalogue, the carts and the basket all read this one table.
const QList<QPair<QString, QString>> &unitOptions();

// A unit key's label; an unknown unit is shown as the empty text.
QString unitLabel(const QString &unit);

}
