#pragma once

#include "core/edit_form.h"
#include "core/units.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kovra {

// The codes typed into the product form: split at new lines, commas and
// semicolons, trimmed, empty pieces dropped, order kept.
QStringList splitCodes(const QString &text);

// The product form: its fields in order, its choices in order (the pricing
// choice only for shops) and the initial choice values.
QList<Field> productFields(const QVariantMap &product);
QList<Choice> productChoices(const QList<QVariantMap> &categories, bool shop);
QVariantMap productInitialChoices(const QVariantMap &product);

// The save body of the product form. Texts as typed; prices parsed with two
// decimals (a bad price raises OrderApiException with the parser's message);
// `pricing_mode` only when the form has that choice; null for "no category";
// `codes` only when at least one code remains.
QVariantMap productBody(const QVariantMap &values, bool shop);

// The category form: the name field and the parent choice, which lists every
// category but the edited one.
QList<Field> categoryFields(const QVariantMap &category);
QList<Choice> categoryChoices(const QList<QVariantMap> &categories, const QString &editedId);
QVariantMap categoryBody(const QVariantMap &values);

// "Корневая категория", or "В категории: " and the parent's name (empty when
// the parent is not in the list).
QString categorySubtitle(const QVariantMap &category, const QList<QVariantMap> &categories);

// A history card's texts.
QString operationTitle(const QVariantMap &operation);
QString operationTime(qint64 msSinceEpoch);
QString operationLine(const QVariantMap &line);

// Whether the record holds a usable (string) `id`.
QString recordId(const QVariantMap &record);

}
