/*
 * Builds the import template as an .xlsx with libxlsxwriter. The goods sheet takes one column per
 * entry of columns(), each formatted and sized by its kind, under a frozen header row, with a
 * drop-down list of units in the unit column. A second sheet holds instructions(), one line per
 * row. The workbook is written to a ".part" file beside the target, with libxlsxwriter's temporary
 * files in the same folder, and is then renamed over the target. On any failure the partial file
 * is removed and `error` is set.
 */
#include "import/template_writer.h"

#include "import/import_columns.h"
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace kovra::service::import {

namespace {

// The unit list reaches from zero-based row 1 to row 1000, so it covers exactly the 1000 data rows
// that the instructions allow below the header.
constexpr int kFilledRows = 1000;

const QStringList &instructions()
{
    // The empty strings become blank rows in the sheet, because the loop below writes nothing for
    // them.
    static const QStringList lines = {
        u"Как заполнить шаблон Kovra"_s,
        QString(),
        u"1. Заполняйте лист «Товары»: одна строка — один товар. Строку заголовков не меняйте, колонок не добавляйте."_s,
        u"2. Строки находят товары магазина по артикулу, затем по штрихкоду или QR. По наименованию товары не объединяются."_s,
        u"3. Категория — путь через « / », например «Напитки / Чай», до 5 уровней. Недостающие категории будут созданы."_s,
        u"4. Единица: шт., кг, м или л."_s,
        u"5. Цены — в сомах, до двух знаков после запятой."_s,
        u"6. Количество — для одной операции (приход или расход), а не общий остаток."_s,
        u"7. Пустые ячейки не стирают данные карточки."_s,
        u"8. Формулы, макросы и внешние связи не принимаются: вставляйте готовые значения."_s,
        u"9. До 1000 заполненных строк, файл до 4 МБ, формат .xlsx."_s,
        QString(),
        u"После загрузки Kovra покажет предпросмотр: для каждой строки вы выберете действие, а изменения применятся только после подтверждения."_s,
    };
    return lines;
}

} // namespace

bool writeTemplate(const QString &path, QString *error)
{
    const QFileInfo target(path);
    // mkpath's result is not checked, so a folder that cannot be made shows up only as a later
    // create, write or rename failure.
    QDir().mkpath(target.absolutePath());
    const QString partial = target.absoluteFilePath() + u".part"_s;
    const QByteArray partialName = QFile::encodeName(partial);
    // options.tmpdir points into this byte array, and the array stays in scope until
    // workbook_close at the end of the function.
    QByteArray tmpdir = QFile::encodeName(target.absolutePath());
    lxw_workbook_options options = {};
    options.tmpdir = tmpdir.data();
    lxw_workbook *workbook = workbook_new_opt(partialName.constData(), &options);
    // `error` must not be null: every failure path writes through it.
    if (!workbook) {
        *error = u"cannot create %1"_s.arg(partial);
        return false;
    }

    // The formats belong to the workbook. The bold header format is also reused for the title line
    // of the instructions sheet.
    lxw_format *header = workbook_add_format(workbook);
    format_set_bold(header);
    format_set_bg_color(header, 0xDDEBF7);
    format_set_border(header, LXW_BORDER_THIN);
    lxw_format *text = workbook_add_format(workbook);
    // "@" is the spreadsheet text format. "0.###" shows up to three decimals, which matches
    // quantities kept in thousandths.
    format_set_num_format(text, "@");
    lxw_format *money = workbook_add_format(workbook);
    format_set_num_format(money, "0.00");
    lxw_format *quantity = workbook_add_format(workbook);
    format_set_num_format(quantity, "0.###");
    lxw_format *wrapped = workbook_add_format(workbook);
    format_set_text_wrap(wrapped);

    const QByteArray productsName = productsSheetName().toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, productsName.constData());
    for (int i = 0; i < kColumnCount; ++i) {
        const Column &column = columns()[i];
        // Articles and codes stay text, so a long code never becomes a
        // number with an exponent.
        lxw_format *format = nullptr;
        double width = 16;
        // Text, MultiLine, Category and Unit columns get no format, only a width. The initial 16
        // is the width for a kind that has no case here.
        switch (column.kind) {
        case ColumnKind::Code: format = text; width = 20; break;
        case ColumnKind::Money: format = money; width = 16; break;
        case ColumnKind::Quantity: format = quantity; width = 12; break;
        case ColumnKind::Text: width = column.key == "name"_L1 ? 36 : 20; break;
        case ColumnKind::MultiLine: width = 40; break;
        case ColumnKind::Category: width = 28; break;
        case ColumnKind::Unit: width = 10; break;
        }
        worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width, format);
        // The temporary from toUtf8 lives until the end of the full expression, which is long
        // enough for the call to read it.
        worksheet_write_string(sheet, 0, lxw_col_t(i), column.label.toUtf8().constData(), header);
    }
    // Freezing at row 1 keeps the header visible while the data scrolls.
    worksheet_freeze_panes(sheet, 1, 0);

    // The byte arrays hold the UTF-8 labels that the null-terminated unitList points into. Both
    // stay in scope until the function returns.
    const QByteArray units[] = {u"шт."_s.toUtf8(), u"кг"_s.toUtf8(), u"м"_s.toUtf8(), u"л"_s.toUtf8()};
    const char *unitList[] = {units[0].constData(), units[1].constData(), units[2].constData(), units[3].constData(),
                              nullptr};
    lxw_data_validation validation = {};
    validation.validate = LXW_VALIDATION_TYPE_LIST;
    validation.value_list = const_cast<char **>(unitList);
    const QByteArray unitTitle = u"Единица"_s.toUtf8();
    const QByteArray unitHint = u"шт., кг, м или л"_s.toUtf8();
    validation.input_title = const_cast<char *>(unitTitle.constData());
    validation.input_message = const_cast<char *>(unitHint.constData());
    // This relies on the template having a "unit" column, because columnOf's result is
    // dereferenced without a check.
    const lxw_col_t unitColumn = lxw_col_t(*columnOf("unit"_L1));
    worksheet_data_validation_range(sheet, 1, unitColumn, kFilledRows, unitColumn, &validation);

    const QByteArray instructionsName = instructionsSheetName().toUtf8();
    lxw_worksheet *help = workbook_add_worksheet(workbook, instructionsName.constData());
    // One wide column with wrapping lets long instruction lines wrap inside their cell instead of
    // spilling across the sheet.
    worksheet_set_column(help, 0, 0, 110, wrapped);
    for (int i = 0; i < instructions().size(); ++i) {
        if (!instructions().at(i).isEmpty())
            worksheet_write_string(help, lxw_row_t(i), 0, instructions().at(i).toUtf8().constData(), i == 0 ? header : nullptr);
    }

    // workbook_close writes the .part file and frees the workbook, so the workbook is not used
    // past this point.
    const lxw_error written = workbook_close(workbook);
    if (written != LXW_NO_ERROR) {
        QFile::remove(partial);
        *error = u"cannot write %1: %2"_s.arg(partial, QString::fromUtf8(lxw_strerror(written)));
        return false;
    }
    // The workbook is complete on disk before this rename. On POSIX systems rename replaces an
    // existing target in one step, so readers see either the old file or the new one.
    if (::rename(partialName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        QFile::remove(partial);
        *error = u"cannot move the template into %1"_s.arg(target.absoluteFilePath());
        return false;
    }
    return true;
}

} // namespace kovra::service::import
