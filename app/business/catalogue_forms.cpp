/*
 * Converts product, category and stock-operation records (maps read from JSON) into form fields,
 * choice lists and card texts, and converts submitted form values back into request bodies. The
 * product functions come in pairs. productFields and productInitialChoices fill the form from a
 * record, productChoices lists the options, and productBody reads the same keys back. For example,
 * the "purchase" field returns as purchase_cents and "codes" is split again with splitCodes. The
 * category functions follow the same pattern with a single name field and a parent choice.
 */
#include "catalogue_forms.h"

#include "object_labels.h"

#include "core/amounts.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kovra {

namespace {

bool isAbsent(const QVariant &value)
{
    // Both an invalid QVariant and a null one, such as a JSON null, count as absent.
    return !value.isValid() || value.isNull();
}

// A JSON number as whole units; anything else counts as absent (0).
qint64 number(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    // Strings are refused even when convertible, so a price sent as the text "12" yields 0 rather
    // than 12.
    return value.canConvert<qint64>() && value.typeId() != QMetaType::QString ? value.toLongLong() : 0;
}

}

QStringList splitCodes(const QString &text)
{
    // The pattern is static so it is compiled once. For example, "a, b;;\nc" splits into "a", "
    // b", "", "", "c", and trimming and dropping empties leaves a, b, c.
    static const QRegularExpression separators(QStringLiteral("[\\n\\r,;]"));
    QStringList codes;
    for (const QString &piece : text.split(separators)) {
        const QString code = piece.trimmed();
        if (!code.isEmpty())
            codes.append(code);
    }
    return codes;
}

QList<Field> productFields(const QVariantMap &product)
{
    // Each code is taken as a string and they are joined with newlines, so saving the form
    // unchanged gives back the same list through splitCodes.
    QStringList codes;
    for (const QVariant &code : product.value(QStringLiteral("codes")).toList())
        codes.append(code.toString());
    // Prices are read as whole cents and shown through decimal with two places. A missing or
    // non-numeric price shows as zero.
    return {
        Field{QStringLiteral("name"), QStringLiteral("Название товара"), text(product, QStringLiteral("name")), 1},
        Field{QStringLiteral("sku"), QStringLiteral("Артикул"), text(product, QStringLiteral("sku")), 1},
        Field{QStringLiteral("description"), QStringLiteral("Описание"), text(product, QStringLiteral("description")), 3},
        Field{QStringLiteral("tags"), QStringLiteral("Поисковые теги"), text(product, QStringLiteral("tags")), 1},
        Field{QStringLiteral("purchase"), QStringLiteral("Закупочная цена, сом"),
              decimal(number(product, QStringLiteral("purchase_cents")), 2), 1},
        Field{QStringLiteral("sale"), QStringLiteral("Продажная цена, сом (для ручного режима)"),
              decimal(number(product, QStringLiteral("sale_cents")), 2), 1},
        Field{QStringLiteral("codes"), QStringLiteral("Штрихкоды / QR, по одному в строке"), codes.join(QLatin1Char('\n')), 2},
    };
}

QList<Choice> productChoices(const QList<QVariantMap> &categories, bool shop)
{
    QList<Choice> choices;
    // The pricing-mode choice exists only for shops. productBody sends pricing_mode under the same
    // condition, so both calls must get the same shop flag.
    if (shop) {
        choices.append(Choice{QStringLiteral("pricing_mode"),
                              {{QStringLiteral("manual"), QStringLiteral("Ручная цена")},
                               {QStringLiteral("auto"), QStringLiteral("Авто: закупка + наценка + налог")}}});
    }
    // The empty id stands for "no category". productBody turns it into a null value.
    Choice category{QStringLiteral("category_id"), {{QString(), QStringLiteral("Без категории")}}};
    for (const QVariantMap &c : categories)
        category.options.append({text(c, QStringLiteral("id")), text(c, QStringLiteral("name"))});
    choices.append(category);
    choices.append(Choice{QStringLiteral("unit"), unitOptions()});
    choices.append(Choice{QStringLiteral("listed"),
                          {{QStringLiteral("true"), QStringLiteral("В каталоге и поиске (без поста в ленте)")},
                           {QStringLiteral("false"), QStringLiteral("Скрыт: только внутри объекта")}}});
    return choices;
}

QVariantMap productInitialChoices(const QVariantMap &product)
{
    const QString mode = text(product, QStringLiteral("pricing_mode"));
    const QString unit = text(product, QStringLiteral("unit"));
    const QVariant listed = product.value(QStringLiteral("listed"));
    // Only a real boolean is trusted. A missing or non-boolean listed value defaults to listed.
    const bool isListed = listed.typeId() == QMetaType::Bool ? listed.toBool() : true;
    // Choice values are strings, so listed becomes "true" or "false" here. productBody compares
    // against "true" to get a boolean back.
    return {{QStringLiteral("pricing_mode"), mode.isEmpty() ? QStringLiteral("manual") : mode},
            {QStringLiteral("category_id"), text(product, QStringLiteral("category_id"))},
            {QStringLiteral("unit"), unit.isEmpty() ? QStringLiteral("pcs") : unit},
            {QStringLiteral("listed"), isListed ? QStringLiteral("true") : QStringLiteral("false")}};
}

QVariantMap productBody(const QVariantMap &values, bool shop)
{
    QVariantMap body;
    // These text fields are copied exactly as typed, without trimming.
    for (const char *key : {"name", "sku", "description", "tags"})
        body.insert(QLatin1String(key), values.value(QLatin1String(key)).toString());
    // Prices are parsed into cents with two decimals. Per the header, a bad price throws, so no
    // body is returned at all.
    body.insert(QStringLiteral("purchase_cents"), parseDecimal(values.value(QStringLiteral("purchase")).toString(), 2));
    body.insert(QStringLiteral("sale_cents"), parseDecimal(values.value(QStringLiteral("sale")).toString(), 2));
    if (shop)
        body.insert(QStringLiteral("pricing_mode"), values.value(QStringLiteral("pricing_mode")).toString());
    body.insert(QStringLiteral("unit"), values.value(QStringLiteral("unit")).toString());
    const QString category = values.value(QStringLiteral("category_id")).toString();
    // An empty category becomes a null QVariant, so the request carries null rather than an empty
    // string.
    body.insert(QStringLiteral("category_id"), category.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(category));
    body.insert(QStringLiteral("listed"), values.value(QStringLiteral("listed")).toString() == QLatin1String("true"));
    const QStringList codes = splitCodes(values.value(QStringLiteral("codes")).toString());
    // The codes key is left out when nothing survives splitting, for example when the field holds
    // only ", ;".
    if (!codes.isEmpty())
        body.insert(QStringLiteral("codes"), codes);
    return body;
}

QList<Field> categoryFields(const QVariantMap &category)
{
    return {Field{QStringLiteral("name"), QStringLiteral("Название категории"), text(category, QStringLiteral("name")), 1}};
}

QList<Choice> categoryChoices(const QList<QVariantMap> &categories, const QString &editedId)
{
    Choice parent{QStringLiteral("parent_id"), {{QString(), QStringLiteral("Без родителя")}}};
    for (const QVariantMap &c : categories) {
        const QString id = text(c, QStringLiteral("id"));
        // A category is never offered as its own parent. With an empty editedId, as for a new
        // category, every category is listed.
        if (editedId.isEmpty() || id != editedId)
            parent.options.append({id, text(c, QStringLiteral("name"))});
    }
    return {parent};
}

QVariantMap categoryBody(const QVariantMap &values)
{
    // An empty parent choice maps to null, the same convention as category_id in productBody.
    const QString parent = values.value(QStringLiteral("parent_id")).toString();
    return {{QStringLiteral("name"), values.value(QStringLiteral("name")).toString()},
            {QStringLiteral("parent_id"), parent.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(parent)}};
}

QString categorySubtitle(const QVariantMap &category, const QList<QVariantMap> &categories)
{
    const QVariant parent = category.value(QStringLiteral("parent_id"));
    // A missing or null parent_id means a root category.
    if (isAbsent(parent))
        return QStringLiteral("Корневая категория");
    QString name;
    for (const QVariantMap &c : categories) {
        // The first category whose id equals parent_id supplies the name. With no match the name
        // stays empty and the text ends after the colon.
        if (c.value(QStringLiteral("id")) == parent) {
            name = text(c, QStringLiteral("name"));
            break;
        }
    }
    return QStringLiteral("В категории: ") + name;
}

QString operationTitle(const QVariantMap &operation)
{
    // Any kind other than "receipt" is shown as a shipment, and any status other than "confirmed"
    // as a draft.
    const QString kind = text(operation, QStringLiteral("kind")) == QLatin1String("receipt") ? QStringLiteral("Приход")
                                                                                             : QStringLiteral("Отгрузка");
    const QString status = text(operation, QStringLiteral("status")) == QLatin1String("confirmed")
        ? QStringLiteral("Подтверждено")
        : QStringLiteral("Черновик");
    return kind + QStringLiteral(" · ") + status;
}

QString operationTime(qint64 msSinceEpoch)
{
    // QDateTime::fromMSecsSinceEpoch gives local time by default, so the text is in the device's
    // time zone.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString operationLine(const QVariantMap &line)
{
    QString out = text(line, QStringLiteral("name")) + QStringLiteral(": ")
        + quantity(number(line, QStringLiteral("quantity_milli"))) + QLatin1Char(' ')
        + unitLabel(text(line, QStringLiteral("unit")));
    // The price part is added only when unit_cents is present and not null. An explicit zero still
    // shows as a price.
    if (line.contains(QStringLiteral("unit_cents")) && !isAbsent(line.value(QStringLiteral("unit_cents"))))
        out += QStringLiteral(" × ") + decimal(number(line, QStringLiteral("unit_cents")), 2) + QStringLiteral(" сом");
    return out;
}

QString recordId(const QVariantMap &record)
{
    // Reads id through the same text helper that fills the choice options, so record ids and
    // option values compare alike.
    return text(record, QStringLiteral("id"));
}

}
