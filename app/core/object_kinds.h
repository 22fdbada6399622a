#pragma once

#include <QString>

namespace kovra {

// The label of a business object's kind ("shop" -> "Магазин"); a kind outside
// the table is shown as the empty text. The workspace and the feed both name
// objects by kind, so the table sits below both.
QString kindLabel(const QString &kind);

}
