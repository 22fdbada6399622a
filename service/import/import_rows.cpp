/*
 * Turns parsed sheet rows into import rows. Each non-empty cell is checked by its column's kind
 * and, when readable, stored in the row's values under the column key. Every problem becomes a
 * remark carrying the column label. Amounts become scaled integers: cents for money, thousandths
 * for quantities. Unit labels become codes, and category paths are normalised. Rows round-trip
 * through JSON so that a stored import can be read back.
 */
#include "import/import_rows.h"

#include "catalogue/catalogue_store.h"
#include "import/import_columns.h"
#include "text_rules.h"

using namespace Qt::StringLiterals;

namespace kovra::service::import {

namespace {

// Pairs each unit code with its display label. Both unitCode and unitLabel search this one list,
// so adding a pair here extends both directions.
const QList<std::pair<QString, QString>> &unitLabels()
{
    static const QList<std::pair<QString, QString>> labels = {
        {u"pcs"_s, u"шт."_s}, {u"kg"_s, u"кг"_s}, {u"m"_s, u"м"_s}, {u"l"_s, u"л"_s}};
    return labels;
}


// Any kind other than Money gets the quantity wording.
QString numberMessage(ColumnKind kind)
{
    return kind == ColumnKind::Money ? u"Нужна сумма в сомах не меньше нуля, например 150 или 19,99."_s
                                     : u"Нужно количество не меньше нуля, например 2 или 1,5."_s;
}

} // namespace

QJsonObject Remark::toJson() const
{
    return QJsonObject{{u"column"_s, column}, {u"message"_s, message}};
}

QJsonObject ImportRow::toJson() const
{
    QJsonArray remarks;
    for (const Remark &remark : problems)
        remarks.append(remark.toJson());
    return QJsonObject{{u"row"_s, number}, {u"values"_s, values}, {u"problems"_s, remarks}};
}

// Missing keys fall back to Qt's defaults, row 0 and empty values. Nothing is validated again on
// the way back.
ImportRow ImportRow::fromJson(const QJsonObject &stored)
{
    ImportRow row;
    row.number = stored.value(u"row"_s).toInt();
    row.values = stored.value(u"values"_s).toObject();
    for (const QJsonValue &remark : stored.value(u"problems"_s).toArray())
        row.problems.append({remark[u"column"_s].toString(), remark[u"message"_s].toString()});
    return row;
}

// Example with 2 decimals: "1 234,567" compacts to "1234.567", giving whole 1234 and fraction
// "567". The loop builds 123456, and the cut-off digit 7 rounds it to 123457. A minus sign fails
// the digit check, so negatives are never accepted.
std::optional<qint64> scaledDecimal(const QString &text, int decimals)
{
    QString compact;
    for (const QChar c : text) {
        // Thousands may be set apart by spaces of any kind.
        if (!c.isSpace() && c != QChar(0x202F) && c != QChar(0x00A0))
            compact.append(c);
    }
    compact.replace(u',', u'.');
    // Either side of the point may be empty, as in ".5" or "5.", but not both.
    if (compact.isEmpty() || compact.count(u'.') > 1 || compact == "."_L1)
        return std::nullopt;
    const qsizetype point = compact.indexOf(u'.');
    const QString whole = point < 0 ? compact : compact.left(point);
    const QString fraction = point < 0 ? QString() : compact.mid(point + 1);
    for (const QString &part : {whole, fraction}) {
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
    }
    // Digits past the limit make the amount too large in any case.
    if (whole.size() > 15)
        return std::nullopt;
    __int128 scaled = whole.isEmpty() ? 0 : whole.toLongLong();
    for (int i = 0; i < decimals; ++i)
        scaled = scaled * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    // Half-up, once, on the first digit that is cut off.
    if (fraction.size() > decimals && fraction.at(decimals).digitValue() >= 5)
        scaled += 1;
    if (scaled > kMaxAmount)
        return std::nullopt;
    return qint64(scaled);
}

std::optional<QString> unitCode(const QString &label)
{
    // Case folding and dropping one trailing dot on both sides make "ШТ", "шт" and "шт." all match
    // "шт.". The bare code, such as "pcs", matches too.
    QString folded = label.trimmed().toCaseFolded();
    if (folded.endsWith(u'.'))
        folded.chop(1);
    for (const auto &[code, text] : unitLabels()) {
        QString known = text;
        if (known.endsWith(u'.'))
            known.chop(1);
        if (folded == code || folded == known)
            return code;
    }
    return std::nullopt;
}

QString unitLabel(const QString &code)
{
    // An unknown code is returned unchanged as its own label.
    for (const auto &[known, text] : unitLabels()) {
        if (known == code)
            return text;
    }
    return code;
}

QStringList categoryLevels(const QString &path)
{
    // Example: " A // b  c /" yields ["A", "b c"]. Spacing inside a level collapses, and empty
    // levels are dropped.
    QStringList levels;
    for (const QString &part : path.split(u'/')) {
        const QString level = part.simplified();
        if (!level.isEmpty())
            levels.append(level);
    }
    return levels;
}

ImportRow importRow(const SheetRow &row)
{
    ImportRow read;
    read.number = row.number;
    for (int i = 0; i < kColumnCount; ++i) {
        const Cell &cell = row.cells[i];
        if (cell.kind == Cell::Kind::Empty)
            continue;
        const Column &column = columns()[i];
        const auto remark = [&](const QString &message) { read.problems.append({column.label, message}); };
        // An error cell gets a remark quoting the cell's error text, and no value is stored.
        if (cell.kind == Cell::Kind::Error) {
            remark(u"В ячейке ошибка Excel %1: впишите значение."_s.arg(cell.text));
            continue;
        }
        switch (column.kind) {
        case ColumnKind::Money:
        case ColumnKind::Quantity: {
            // Dates and booleans are rejected rather than converted to numbers.
            if (cell.kind == Cell::Kind::Date || cell.kind == Cell::Kind::Bool) {
                remark(numberMessage(column.kind));
                break;
            }
            const std::optional<qint64> value = scaledDecimal(cell.text, column.kind == ColumnKind::Money ? 2 : 3);
            if (!value)
                remark(numberMessage(column.kind));
            else
                read.values.insert(column.key, *value);
            break;
        }
        case ColumnKind::Unit: {
            const std::optional<QString> code = unitCode(cell.text);
            if (!code) {
                // The unreadable unit is still stored, simplified, alongside its remark.
                read.values.insert(column.key, cell.text.simplified());
                remark(u"Единица: шт., кг, м или л."_s);
            } else {
                read.values.insert(column.key, *code);
            }
            break;
        }
        case ColumnKind::Category: {
            const QStringList levels = categoryLevels(cell.text);
            if (levels.isEmpty())
                break;
            // The normalised path is stored even when the level-count or length checks below add
            // remarks.
            read.values.insert(column.key, levels.join(u" / "_s));
            if (levels.size() > kMaxCategoryLevels)
                remark(u"Не больше %1 уровней категорий."_s.arg(kMaxCategoryLevels));
            for (const QString &level : levels) {
                // toUcs4 counts code points, so a character outside the BMP counts once. The break
                // keeps this to one remark per cell.
                if (level.toUcs4().size() > kMaxCategoryName) {
                    remark(u"Название категории — до %1 символов."_s.arg(kMaxCategoryName));
                    break;
                }
            }
            // Single-line kinds pass false to cleanText, while MultiLine passes true.
            if (!cleanText(levels.join(u'/'), false))
                remark(u"Уберите служебные символы."_s);
            break;
        }
        case ColumnKind::MultiLine: {
            // Trimming rather than simplifying keeps inner line breaks and spacing.
            const QString text = cell.text.trimmed();
            if (text.isEmpty())
                break;
            read.values.insert(column.key, text);
            if (!cleanText(text, true))
                remark(u"Уберите служебные символы."_s);
            break;
        }
        case ColumnKind::Text:
        case ColumnKind::Code: {
            const QString text = cell.text.simplified();
            if (text.isEmpty())
                break;
            read.values.insert(column.key, text);
            if (!cleanText(text, false))
                remark(u"Уберите служебные символы."_s);
            break;
        }
        }
    }
    return read;
}

} // namespace kovra::service::import
