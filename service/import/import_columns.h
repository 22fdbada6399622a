#pragma once

#include <QLatin1StringView>
#include <QString>

#include <array>
#include <optional>

namespace kovra::service::import {

// What a column of the template holds, which decides how its cells are read.
enum class ColumnKind {
    Text,      // one line of text
    MultiLine, // text that may span lines
    Code,      // an identifier: numbers are read as their digits, never as amounts
    Category,  // a path of category names, "Родитель / Дочерняя"
    Unit,      // a unit label: "шт.", "кг", "м", "л"
    Money,     // an amount in som with up to two decimals, kept in cents
    Quantity,  // a quantity with up to three decimals, kept in thousandths
};

struct Column
{
    QLatin1StringView key; // the field key of the preview's `values`
    QString label;         // the header in the template, also the `column` of a row's remark
    ColumnKind kind;
    int maxLength;         // code points a cell may hold; longer ones refuse the file
};

// The template's columns, left to right, in one place for the reader and the
// template writer: a workbook is read by these headers and nothing else.
const std::array<Column, 10> &columns();

inline constexpr int kColumnCount = 10;

// The column of a field key, or nothing.
std::optional<int> columnOf(QLatin1StringView key);
const Column &column(QLatin1StringView key);

// The sheet the goods are on, and the sheet with the instructions beside it.
QString productsSheetName();
QString instructionsSheetName();

// The file name the template is served under.
inline constexpr QLatin1StringView kTemplateFileName("Kovra-template.xlsx");

// The fields of a card a row may update (every column but the quantity).
inline constexpr std::array<QLatin1StringView, 9> kCardFields = {
    QLatin1StringView("sku"),     QLatin1StringView("name"),           QLatin1StringView("category"),
    QLatin1StringView("unit"),    QLatin1StringView("purchase_cents"), QLatin1StringView("sale_cents"),
    QLatin1StringView("barcode"), QLatin1StringView("description"),    QLatin1StringView("tags")};

// The longest category path: five levels of at most 100 code points and the separators.
inline constexpr int kMaxCategoryLevels = 5;

} // namespace kovra::service::import
