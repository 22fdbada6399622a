/*
 * Keeps the fixed table of template columns, built once on first use, and finds columns by field
 * key. columnOf searches the table in order. column() is for keys that are in the table, such as
 * the card fields and the quantity. The sheet names tell the reader and the template writer where
 * the goods and the instructions go.
 */
#include "import/import_columns.h"

#include "catalogue/catalogue_store.h"

using namespace Qt::StringLiterals;

namespace kovra::service::import {

// The function-local static is built once, thread-safely, on the first call. The category limit
// allows kMaxCategoryLevels names plus three characters each for the " / " separator.
const std::array<Column, 10> &columns()
{
    // Lengths follow the catalogue's own limits, so a cell that fits here
    // fits the card it goes to.
    static const std::array<Column, 10> table = {{
        {"sku"_L1, u"Артикул"_s, ColumnKind::Code, kMaxSku},
        {"name"_L1, u"Наименование"_s, ColumnKind::Text, kMaxProductName},
        {"category"_L1, u"Категория"_s, ColumnKind::Category, kMaxCategoryLevels * (kMaxCategoryName + 3)},
        {"unit"_L1, u"Единица"_s, ColumnKind::Unit, 20},
        {"purchase_cents"_L1, u"Закупочная цена"_s, ColumnKind::Money, 40},
        {"sale_cents"_L1, u"Продажная цена"_s, ColumnKind::Money, 40},
        {"barcode"_L1, u"Штрихкод / QR"_s, ColumnKind::Code, kMaxCodeLength},
        {"description"_L1, u"Описание"_s, ColumnKind::MultiLine, kMaxDescription},
        {"tags"_L1, u"Теги"_s, ColumnKind::Text, kMaxTags},
        {"quantity_milli"_L1, u"Количество"_s, ColumnKind::Quantity, 40},
    }};
    return table;
}

std::optional<int> columnOf(QLatin1StringView key)
{
    // A linear scan of ten entries returns the first column whose key matches.
    for (int i = 0; i < kColumnCount; ++i) {
        if (columns()[i].key == key)
            return i;
    }
    return std::nullopt;
}

const Column &column(QLatin1StringView key)
{
    return columns()[*columnOf(key)];
}

QString productsSheetName()
{
    return u"Товары"_s;
}

QString instructionsSheetName()
{
    return u"Инструкция"_s;
}

} // namespace kovra::service::import
