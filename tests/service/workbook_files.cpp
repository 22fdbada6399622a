/*
 * Builds the binary inputs that the service tests upload: real .xlsx workbooks written with
 * libxlsxwriter, workbooks put together part by part for content a spreadsheet program would not
 * produce, and zip archives written and read with libzip. Both libraries write to disk, so each
 * writer saves into a QTemporaryDir, reads the bytes back with readFile and lets the directory be
 * removed when it goes out of scope. handWorkbook and replaceEntries both end in zipArchive, and
 * replaceEntries first reads the old archive with zipEntries, so every archive made here passes
 * through the same deflate and optional encryption path.
 */
#include "workbook_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>
#include <zip.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kovra::servicetest {

namespace {

// Throws instead of returning empty bytes, so a failed write cannot pass as an empty upload.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read a written workbook");
    return file.readAll();
}

// Spreadsheet column letters from a zero-based index, counted in bijective base 26: column 25
// gives n=26, one letter Z; column 26 gives n=27, first A from (27-1)%26=0, then n=1 prepends
// another A, making AA.
QString columnName(int column)
{
    QString name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

// Replaces the characters that would break the XML text node the value is placed in.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

QStringList templateHeaders()
{
    return {u"Артикул"_s, u"Наименование"_s, u"Категория"_s, u"Единица"_s, u"Закупочная цена"_s,
            u"Продажная цена"_s, u"Штрихкод / QR"_s, u"Описание"_s, u"Теги"_s, u"Количество"_s};
}

// Each header becomes a text cell, in the same order as templateHeaders.
BookRow headerRow()
{
    BookRow row;
    for (const QString &header : templateHeaders())
        row.append(header);
    return row;
}

// Row and column indexes are zero-based as libxlsxwriter expects; a std::monostate cell writes
// nothing and stays blank.
QByteArray writeWorkbook(const QList<Sheet> &sheets)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(u"book.xlsx"_s));
    lxw_workbook *workbook = workbook_new(path.constData());
    for (const Sheet &sheet : sheets) {
        // The UTF-8 temporary for the sheet name lives until the end of the call, which is all the
        // call needs.
        lxw_worksheet *worksheet = workbook_add_worksheet(workbook, sheet.name.toUtf8().constData());
        for (int r = 0; r < sheet.rows.size(); ++r) {
            const BookRow &row = sheet.rows.at(r);
            for (int c = 0; c < row.size(); ++c) {
                const CellValue &cell = row.at(c);
                if (const QString *text = std::get_if<QString>(&cell))
                    worksheet_write_string(worksheet, lxw_row_t(r), lxw_col_t(c), text->toUtf8().constData(), nullptr);
                else if (const double *number = std::get_if<double>(&cell))
                    worksheet_write_number(worksheet, lxw_row_t(r), lxw_col_t(c), *number, nullptr);
                else if (const Formula *formula = std::get_if<Formula>(&cell))
                    worksheet_write_formula(worksheet, lxw_row_t(r), lxw_col_t(c), formula->text.toUtf8().constData(), nullptr);
            }
        }
    }
    // Closing is what writes the file and frees the workbook; only after it can the bytes be read
    // back.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write a workbook");
    return readFile(QFile::decodeName(path));
}

QByteArray goodsWorkbook(const QList<BookRow> &rows)
{
    // The header sits at index 0, so the first of rows lands on spreadsheet row 2.
    return writeWorkbook({Sheet{u"Товары"_s, QList<BookRow>{headerRow()} + rows}});
}

// ZIP_TRUNCATE makes the archive start empty even if the file already existed.
QByteArray zipArchive(const QList<ZipEntry> &entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(u"archive.zip"_s));
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create an archive");
    for (const ZipEntry &entry : entries) {
        // libzip reads the buffer when the archive is closed; `entries` outlives that.
        zip_source_t *source = zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("cannot add an archive entry");
        // Every entry is deflated at level 9, whatever its content.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
        // Only entries flagged encrypted get AES-256, with a password fixed in this line.
        if (entry.encrypted && zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("cannot encrypt an archive entry");
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write an archive");
    return readFile(QFile::decodeName(path));
}

// Opens the bytes in memory and copies out each entry's name and content; the encrypted flag of
// the results is left false.
QList<ZipEntry> zipEntries(const QByteArray &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    // Once zip_open_from_source succeeds the archive owns the source, so it is freed by hand only
    // when opening failed.
    if (!archive) {
        if (source)
            zip_source_free(source);
        throw std::runtime_error("not an archive");
    }
    QList<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        // The buffer is sized from the entry's stat, and a read that returns fewer bytes throws.
        QByteArray content(qsizetype(stat.size), Qt::Uninitialized);
        if (!file || zip_fread(file, content.data(), stat.size) != zip_int64_t(stat.size))
            throw std::runtime_error("cannot read an archive entry");
        zip_fclose(file);
        entries.append({QString::fromUtf8(stat.name), content});
    }
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(archive);
    return entries;
}

// A replaced entry keeps its position and a new one goes to the end: archive [a, b] with entries
// [b', c] gives [a, b', c], written anew through zipArchive.
QByteArray replaceEntries(const QByteArray &archive, const QList<ZipEntry> &entries)
{
    QList<ZipEntry> merged = zipEntries(archive);
    for (const ZipEntry &entry : entries) {
        auto found = std::find_if(merged.begin(), merged.end(), [&](const ZipEntry &e) { return e.name == entry.name; });
        if (found != merged.end())
            *found = entry;
        else
            merged.append(entry);
    }
    return zipArchive(merged);
}

QByteArray headerRowXml()
{
    return textRowXml(1, templateHeaders());
}

// Empty texts produce no cell but still take their column: texts {"x", "", "y"} for row 3 give
// cells A3 and C3 only.
QByteArray textRowXml(int row, const QStringList &texts)
{
    QString xml = u"<row r=\"%1\">"_s.arg(row);
    for (int c = 0; c < texts.size(); ++c) {
        if (texts.at(c).isEmpty())
            continue;
        xml += u"<c r=\"%1%2\" t=\"inlineStr\"><is><t>%3</t></is></c>"_s.arg(columnName(c)).arg(row).arg(escaped(texts.at(c)));
    }
    xml += u"</row>"_s;
    return xml.toUtf8();
}

// Assembles the minimum package: content types, root relationships, workbook, workbook
// relationships and the single sheet «Товары».
QByteArray handWorkbook(const QByteArray &sheetData, const QByteArray &sharedStrings, const QByteArray &styles,
                        const QList<ZipEntry> &extra)
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "</Types>";
    QByteArray workbookLinks = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"" + relationships + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // The shared-strings and styles relationships, rId2 and rId3, are listed only when those parts
    // are given, matching the entries appended below.
    if (!sharedStrings.isEmpty())
        workbookLinks += "<Relationship Id=\"rId2\" Type=\"" + relationships + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!styles.isEmpty())
        workbookLinks += "<Relationship Id=\"rId3\" Type=\"" + relationships + "/styles\" Target=\"styles.xml\"/>";
    workbookLinks += "</Relationships>";
    QList<ZipEntry> entries = {
        {u"[Content_Types].xml"_s, types},
        {u"_rels/.rels"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + relationships + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                           "</Relationships>"},
        {u"xl/workbook.xml"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main + "\" xmlns:r=\""
                                   + relationships + "\"><sheets><sheet name=\"" + u"Товары"_s.toUtf8()
                                   + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {u"xl/_rels/workbook.xml.rels"_s, workbookLinks},
        {u"xl/worksheets/sheet1.xml"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main
                                            + "\"><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
    if (!sharedStrings.isEmpty())
        entries.append({u"xl/sharedStrings.xml"_s, sharedStrings});
    if (!styles.isEmpty())
        entries.append({u"xl/styles.xml"_s, styles});
    // Extra entries replace generated ones of the same name or are appended, the same merge as in
    // replaceEntries.
    for (const ZipEntry &entry : extra) {
        auto found = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry &e) { return e.name == entry.name; });
        if (found != entries.end())
            *found = entry;
        else
            entries.append(entry);
    }
    return zipArchive(entries);
}

} // namespace kovra::servicetest
