/*
 * Reads the goods sheet of an uploaded .xlsx into SheetRows, and refuses anything unexpected by
 * throwing WorkbookRefused with an error code. readWorkbook checks the zip signature and opens the
 * archive from memory. Archive refuses encrypted, code-bearing and external parts before anything
 * is parsed, and it counts inflated bytes against the limits. Content types are checked next. The
 * package relationships then lead to the workbook part, and from there to the shared strings, the
 * styles and the sheet named productsSheetName(). SheetReader walks that sheet: the first
 * non-empty row must be the template's header, and later rows become cells by column. All XML
 * passes through Xml, which refuses DTDs and entities.
 */
#include "import/workbook_reader.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace kovra::service::import {

namespace {

// Every refusal leaves by exception, so a caller gets either the full row list or a
// WorkbookRefused, never part of the rows.
[[noreturn]] void refuse(ErrorCode code)
{
    throw WorkbookRefused(code);
}

// Parts that carry code or objects of other programs; a product list needs none.
bool unsafePart(const QString &lowerName)
{
    // Archive lower-cases names before this test, so each check ignores case.
    return lowerName.contains("vbaproject"_L1) || lowerName.contains("/embeddings/"_L1)
        || lowerName.contains("/activex/"_L1) || lowerName.contains("oleobject"_L1)
        || lowerName.startsWith("xl/macrosheets/"_L1) || lowerName.startsWith("xl/dialogsheets/"_L1);
}

// Parts that reach out of the workbook: links to other workbooks and data connections.
bool externalPart(const QString &lowerName)
{
    return lowerName.startsWith("xl/externallinks/"_L1) || lowerName == "xl/connections.xml"_L1
        || lowerName.startsWith("xl/querytables/"_L1);
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    // "xl/workbook.xml" gives "xl/"; a part at the package root gives an empty folder.
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString relationshipsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty part, which stands for the
    // package itself, gives "_rels/.rels".
    return folderOf(part) + "_rels/"_L1 + part.mid(slash + 1) + ".rels"_L1;
}

// A relationship's target as a part name: relative to the part that holds
// the relationship, or from the package root when it starts with "/".
QString resolveTarget(const QString &fromPart, const QString &target)
{
    // From "xl/workbook.xml", the target "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml", and "../docProps/app.xml" pops "xl" to give "docProps/app.xml".
    // A ".." at the root is dropped, so a result never climbs above the package.
    const QString joined = target.startsWith(u'/') ? target.mid(1) : folderOf(fromPart) + target;
    QStringList kept;
    for (const QString &segment : joined.split(u'/')) {
        if (segment == ".."_L1) {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (!segment.isEmpty() && segment != "."_L1) {
            kept.append(segment);
        }
    }
    return kept.join(u'/');
}

// The archive, read from memory with every inflated byte counted.
class Archive
{
public:
    Archive(const QByteArray &bytes, const WorkbookLimits &limits) : m_bytes(bytes), m_limits(limits)
    {
        zip_error_t error;
        zip_error_init(&error);
        // With freep set to 0 libzip reads m_bytes in place, so the caller's byte array must
        // outlive the Archive.
        zip_source_t *source = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            refuse(Errors::xlsxInvalid);
        }
        m_zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        zip_error_fini(&error);
        if (!m_zip) {
            // On failure zip_open_from_source leaves the source with the caller, so it is freed
            // here. On success the opened archive owns it.
            zip_source_free(source);
            refuse(Errors::xlsxInvalid);
        }
        const zip_int64_t count = zip_get_num_entries(m_zip.get(), 0);
        if (count < 0)
            refuse(Errors::xlsxInvalid);
        // The entry count is checked before any entry is examined, so a huge directory is refused
        // without further work.
        if (count > m_limits.maxEntries)
            refuse(Errors::xlsxExpandedLimit);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(m_zip.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
                refuse(Errors::xlsxInvalid);
            // An encrypted entry is a file saved with a password: not
            // something this service may open.
            if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
                refuse(Errors::xlsxRequired);
            const QString name = QString::fromUtf8(stat.name).toLower();
            // When the compressed size is unknown it is stored as 0, and the ratio test in read()
            // then treats it as 1.
            m_names.insert(name, Entry{zip_uint64_t(i), (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0});
        }
        // Refusals by what the archive holds come before anything is read,
        // so that no part of such a file is ever parsed.
        for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
            // All names are checked for unsafe parts before any is checked for external ones, so a
            // file holding both kinds is refused as unsafe.
            if (unsafePart(it.key()))
                refuse(Errors::xlsxUnsafe);
        }
        for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
            if (externalPart(it.key()))
                refuse(Errors::xlsxExternalLinks);
        }
    }


    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool contains(const QString &part) const { return m_names.contains(part.toLower()); }

    // The inflated part; nothing when the archive has no such part.
    std::optional<QByteArray> read(const QString &part)
    {
        const auto found = m_names.constFind(part.toLower());
        if (found == m_names.cend())
            return std::nullopt;
        // The unique_ptr closes the entry on every path, including refusals thrown in the middle
        // of a read.
        std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(m_zip.get(), found->index, 0), zip_fclose);
        if (!file)
            refuse(Errors::xlsxInvalid);
        QByteArray content;
        char chunk[64 * 1024];
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
            if (got < 0)
                refuse(Errors::xlsxInvalid);
            if (got == 0)
                break;
            // m_expanded adds up every part read from this archive, so many moderate parts still
            // reach maxExpandedBytes together.
            m_expanded += got;
            const qint64 entryBytes = content.size() + got;
            // The ratio test applies only once an entry passes ratioFloor bytes, so small parts
            // that compress well are let through. If maxRatio were 100, a 1 KB compressed entry
            // could inflate to about 100 KB before being refused.
            if (m_expanded > m_limits.maxExpandedBytes
                || (entryBytes > m_limits.ratioFloor && entryBytes > m_limits.maxRatio * std::max<qint64>(found->compressed, 1)))
                refuse(Errors::xlsxExpandedLimit);
            content.append(chunk, qsizetype(got));
        }
        return content;
    }

    // Use this for parts the format cannot do without: a missing part makes the workbook invalid,
    // not merely empty.
    QByteArray require(const QString &part)
    {
        std::optional<QByteArray> content = read(part);
        if (!content)
            refuse(Errors::xlsxInvalid);
        return *std::move(content);
    }

private:
    struct Entry
    {
        zip_uint64_t index;
        qint64 compressed;
    };

    // These are references: the bytes and the limits must outlive the Archive.
    const QByteArray &m_bytes;
    const WorkbookLimits &m_limits;
    // Owned by a member, so that a refusal thrown from the constructor
    // still closes the archive.
    struct Discard
    {
        void operator()(zip_t *zip) const { zip_discard(zip); }
    };
    std::unique_ptr<zip_t, Discard> m_zip;
    // Names are lower-cased here, so contains and read find a part whatever case its name was
    // stored in.
    QHash<QString, Entry> m_names; // by the part name in lower case: part names ignore case
    qint64 m_expanded = 0;
};

// A stream reader that refuses document type declarations (and with them
// every entity that is not XML's own) and turns a broken document into
// xlsx_invalid.
class Xml
{
public:
    explicit Xml(const QByteArray &content) : m_reader(content) {}

    // Moves to the next start element, or returns false at the end.
    bool nextStart()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            // check runs on every token, so no walking method can pass a DTD or an entity without
            // a refusal, or leave m_depth unupdated.
            check(token);
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndDocument)
                return false;
        }
    }

    // Moves to the next start element inside the current one, or returns
    // false at its end.
    bool nextChild(qint64 depth)
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            check(token);
            if (token == QXmlStreamReader::StartElement)
                return true;
            // Give this the depth of the current element. If <row> sits at depth 3, a child <c>
            // raises m_depth to 4 and its end brings it back to 3, which continues the loop. The
            // end of the row drops m_depth to 2, which is below 3 and returns false. A child that
            // the caller does not consume is descended into on the next call.
            if ((token == QXmlStreamReader::EndElement && m_depth < depth) || token == QXmlStreamReader::EndDocument)
                return false;
        }
    }

    // The text inside the current element, of its descendants too; leaves
    // the reader on its end.
    QString text()
    {
        QString collected;
        // Characters are collected at any depth below the current element, so text split across
        // nested elements is joined.
        const qint64 depth = m_depth;
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            check(token);
            if (token == QXmlStreamReader::Characters)
                collected += m_reader.text();
            else if ((token == QXmlStreamReader::EndElement && m_depth < depth) || token == QXmlStreamReader::EndDocument)
                return collected;
        }
    }

    // Skips the current element and what is inside it.
    void skip()
    {
        const qint64 depth = m_depth;
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            check(token);
            if ((token == QXmlStreamReader::EndElement && m_depth < depth) || token == QXmlStreamReader::EndDocument)
                return;
        }
    }

    QStringView name() const { return m_reader.name(); }
    qint64 depth() const { return m_depth; }

    QString attribute(QLatin1StringView name) const { return m_reader.attributes().value(name).toString(); }

    // A relationship id ("r:id") in whichever namespace the file uses for it.
    QString relationshipId() const
    {
        for (const QXmlStreamAttribute &attribute : m_reader.attributes()) {
            // The first namespaced "id" attribute is taken whatever its namespace URI is; an "id"
            // without a namespace is ignored.
            if (attribute.name() == "id"_L1 && !attribute.namespaceUri().isEmpty())
                return attribute.value().toString();
        }
        return {};
    }

private:
    void check(QXmlStreamReader::TokenType token)
    {
        // A DTD is refused as soon as it is met, so no declared entity is ever expanded.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            refuse(Errors::xlsxUnsafe);
        if (token == QXmlStreamReader::Invalid) {
            // Qt reports an entity it was not told of as an error, not a token.
            if (m_reader.error() == QXmlStreamReader::NotWellFormedError && m_reader.errorString().contains("ntity"_L1))
                refuse(Errors::xlsxUnsafe);
            refuse(Errors::xlsxInvalid);
        }
        if (token == QXmlStreamReader::StartElement)
            ++m_depth;
        else if (token == QXmlStreamReader::EndElement)
            --m_depth;
    }

    QXmlStreamReader m_reader;
    qint64 m_depth = 0;
};

struct Relationship
{
    QString type;
    QString target;
    bool external = false;
};

QHash<QString, Relationship> readRelationships(Archive &archive, const QString &part)
{
    QHash<QString, Relationship> found;
    const std::optional<QByteArray> content = archive.read(relationshipsOf(part));
    if (!content)
        return found;
    Xml xml(*content);
    while (xml.nextStart()) {
        if (xml.name() != "Relationship"_L1)
            continue;
        // When an Id repeats, the later relationship replaces the earlier one. TargetMode is
        // compared without regard to case.
        found.insert(xml.attribute("Id"_L1), Relationship{xml.attribute("Type"_L1), xml.attribute("Target"_L1),
                                                           xml.attribute("TargetMode"_L1).compare("External"_L1, Qt::CaseInsensitive) == 0});
    }
    return found;
}

void checkContentTypes(Archive &archive)
{
    // A package without [Content_Types].xml is refused as invalid.
    Xml xml(archive.require(u"[Content_Types].xml"_s));
    while (xml.nextStart()) {
        // Every element's ContentType is checked, Default and Override alike; elements without one
        // give an empty string and pass.
        const QString type = xml.attribute("ContentType"_L1).toLower();
        if (type.contains("macroenabled"_L1) || type.contains("vbaproject"_L1) || type.contains("activex"_L1)
            || type.contains("oleobject"_L1))
            refuse(Errors::xlsxUnsafe);
        if (type.contains("externallink"_L1))
            refuse(Errors::xlsxExternalLinks);
    }
}

// Whether a number format shows a date: the built-in date formats, or a
// format of its own with day, month or year letters outside quoted text,
// escapes and brackets ("[Red]", "[$-419]").
bool isDateFormat(int id, const QString &code)
{
    // These built-in ids count as date formats whatever code, if any, the file gives them.
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    if (code.isEmpty())
        return false;
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // A backslash, underscore or asterisk makes the next character literal, so "\d" or
            // "_)" never counts as a date letter.
            ++i;
        } else {
            const QChar lower = c.toLower();
            // Hour and second letters count as well, so a time-only format such as "hh:mm" is
            // treated as a date. "[Red]0.00" is not a date: the bracket is skipped and no date
            // letter follows.
            if (lower == u'd' || lower == u'y' || lower == u'm' || lower == u'h' || lower == u's')
                return true;
        }
    }
    return false;
}

// For every cell style (the "s" of a cell), whether it shows a date.
QList<bool> readDateStyles(Archive &archive, const QString &part)
{
    // A position in this list is a cell style index, because styles are numbered by the order of
    // xf elements inside cellXfs.
    QList<bool> dates;
    if (part.isEmpty())
        return dates;
    const std::optional<QByteArray> content = archive.read(part);
    if (!content)
        return dates;
    QHash<int, QString> formats;
    Xml xml(*content);
    while (xml.nextStart()) {
        if (xml.name() == "numFmt"_L1) {
            formats.insert(xml.attribute("numFmtId"_L1).toInt(), xml.attribute("formatCode"_L1));
        } else if (xml.name() == "cellXfs"_L1) {
            const qint64 depth = xml.depth();
            while (xml.nextChild(depth)) {
                if (xml.name() == "xf"_L1) {
                    const int id = xml.attribute("numFmtId"_L1).toInt();
                    // An id without a custom code gets an empty code, so only the built-in ranges
                    // can make it a date.
                    dates.append(isDateFormat(id, formats.value(id)));
                }
                // Skipping each child consumes the xf's own children, so they are not mistaken for
                // further xf entries.
                xml.skip();
            }
        }
    }
    return dates;
}

QStringList readSharedStrings(Archive &archive, const QString &part)
{
    QStringList strings;
    if (part.isEmpty())
        return strings;
    const std::optional<QByteArray> content = archive.read(part);
    if (!content)
        return strings;
    Xml xml(*content);
    while (xml.nextStart()) {
        if (xml.name() != "si"_L1)
            continue;
        // The text runs of the item; phonetic hints (rPh) are not its text.
        QString text;
        const qint64 depth = xml.depth();
        // Children other than t and rPh are not skipped, so nextChild descends into them; the t
        // inside each formatted run <r> is found that way.
        while (xml.nextChild(depth)) {
            if (xml.name() == "t"_L1)
                text += xml.text();
            else if (xml.name() == "rPh"_L1)
                xml.skip();
        }
        // Every si is appended, empty ones too, so list positions stay aligned with the indices
        // that cells of type "s" use.
        strings.append(text);
    }
    return strings;
}

// "B12" → column 1 (from 0); -1 when the reference is not a cell's.
int columnOfReference(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference.at(i).isLetter(); ++i) {
        const char16_t c = reference.at(i).toUpper().unicode();
        // The letters run A to Z, at most three of them. "AB3" gives 1*26+2 = 28, so column 27. A
        // fourth letter, or any other letter, returns -1.
        if (c < u'A' || c > u'Z' || i >= 3)
            return -1;
        column = column * 26 + (c - u'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}

// A serial day number of a date-styled cell as the date it shows.
std::optional<QString> dateText(const QString &number, bool date1904)
{
    bool ok = false;
    const double serial = number.toDouble(&ok);
    // A serial out of range yields nothing, and readCell then keeps the cell as a number.
    if (!ok || serial < 1 || serial > 2958465)
        return std::nullopt;
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // floor drops the time of day, so serials 45000 and 45000.75 show the same day.
    return epoch.addDays(qint64(std::floor(serial))).toString(u"dd.MM.yyyy"_s);
}

QString normalisedHeader(const QString &text)
{
    // Whitespace is collapsed and case folded, so "  Цена  продажи" matches "цена продажи".
    return text.simplified().toCaseFolded();
}

// Reads the goods sheet row by row, checking each cell as it comes.
class SheetReader
{
public:
    SheetReader(const QStringList &sharedStrings, const QList<bool> &dateStyles, bool date1904,
                const WorkbookLimits &limits)
        : m_shared(sharedStrings), m_dates(dateStyles), m_date1904(date1904), m_limits(limits)
    {
    }

    QList<SheetRow> read(const QByteArray &content)
    {
        Xml xml(content);
        int lastRow = 0;
        while (xml.nextStart()) {
            if (xml.name() != "row"_L1)
                continue;
            const QString number = xml.attribute("r"_L1);
            bool ok = false;
            // A row without r follows the previous row. Rows with r may skip numbers, and the
            // number is kept as the sheet gives it.
            const int rowNumber = number.isEmpty() ? lastRow + 1 : number.toInt(&ok);
            if (!number.isEmpty() && (!ok || rowNumber < 1 || rowNumber > 1048576))
                refuse(Errors::xlsxInvalid);
            lastRow = rowNumber;
            readRow(xml, rowNumber);
        }
        // A sheet without a header row, or with a header and no data rows, counts as empty.
        if (!m_header)
            refuse(Errors::xlsxEmpty);
        if (m_rows.isEmpty())
            refuse(Errors::xlsxEmpty);
        return m_rows;
    }

private:
    void readRow(Xml &xml, int rowNumber)
    {
        SheetRow row;
        row.number = rowNumber;
        bool filled = false;
        int lastColumn = -1;
        const qint64 depth = xml.depth();
        while (xml.nextChild(depth)) {
            if (xml.name() != "c"_L1) {
                xml.skip();
                continue;
            }
            const QString reference = xml.attribute("r"_L1);
            // lastColumn starts again in each row, so a first cell without r lands in column 0.
            const int column = reference.isEmpty() ? lastColumn + 1 : columnOfReference(reference);
            if (column < 0)
                refuse(Errors::xlsxInvalid);
            lastColumn = column;
            Cell cell = readCell(xml);
            // Empty cells are dropped before the column check, so stray empty cells past the
            // template's columns are allowed.
            if (cell.kind == Cell::Kind::Empty)
                continue;
            if (column >= kColumnCount)
                refuse(Errors::xlsxColumnLimit);
            filled = true;
            row.cells[column] = std::move(cell);
        }
        // Rows without any value are skipped before the header test, so blank rows above the
        // header are allowed.
        if (!filled)
            return;
        // The first row with a value must be the header; it is checked and not returned.
        if (!m_header) {
            checkHeader(row);
            m_header = true;
            return;
        }
        for (int i = 0; i < kColumnCount; ++i) {
            // The UTF-16 size is tested first because a code point takes at most two units. With a
            // maxLength of 10, 21 units fail at once, while 20 units could be ten surrogate pairs,
            // so code points are then counted.
            if (row.cells[i].text.size() > 2 * columns()[i].maxLength
                || row.cells[i].text.toUcs4().size() > columns()[i].maxLength)
                refuse(Errors::xlsxColumnLimit);
        }
        // maxRows counts data rows only; the header is not one of them.
        if (m_rows.size() >= m_limits.maxRows)
            refuse(Errors::xlsxRowLimit);
        m_rows.append(std::move(row));
    }

    Cell readCell(Xml &xml)
    {
        // The cell's attributes are read before its children are walked, because walking moves the
        // reader past them.
        const QString type = xml.attribute("t"_L1);
        const QString styleText = xml.attribute("s"_L1);
        QString value;
        QString inlineText;
        bool hasInline = false;
        const qint64 depth = xml.depth();
        while (xml.nextChild(depth)) {
            // A formula refuses the whole file, even when a cached value is present.
            if (xml.name() == "f"_L1)
                refuse(Errors::xlsxFormulasNotAllowed);
            if (xml.name() == "v"_L1) {
                value = xml.text();
            } else if (xml.name() == "is"_L1) {
                hasInline = true;
                // Plain text or runs of formatted text; phonetic hints are not text.
                const qint64 inner = xml.depth();
                while (xml.nextChild(inner)) {
                    if (xml.name() == "t"_L1)
                        inlineText += xml.text();
                    else if (xml.name() == "rPh"_L1)
                        xml.skip();
                }
            } else {
                xml.skip();
            }
        }
        Cell cell;
        if (type == "inlineStr"_L1) {
            // An inline string that has no <is> element falls back to the <v> value.
            cell = textCell(hasInline ? inlineText : value);
        } else if (type == "s"_L1) {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= m_shared.size())
                refuse(Errors::xlsxInvalid);
            cell = textCell(m_shared.at(index));
        } else if (type == "str"_L1) {
            cell = textCell(value);
        } else if (type == "b"_L1) {
            // A boolean cell becomes a word, and any value other than "1" reads as ЛОЖЬ.
            if (!value.trimmed().isEmpty())
                cell = Cell{Cell::Kind::Bool, value.trimmed() == "1"_L1 ? u"ИСТИНА"_s : u"ЛОЖЬ"_s};
        } else if (type == "e"_L1) {
            cell = Cell{Cell::Kind::Error, value.trimmed()};
        } else if (type == "d"_L1) {
            // Only the first ten characters are parsed, so a time part is dropped. Text that is
            // not an ISO date is kept as text.
            const QDate date = QDate::fromString(value.trimmed().left(10), Qt::ISODate);
            cell = date.isValid() ? Cell{Cell::Kind::Date, date.toString(u"dd.MM.yyyy"_s)} : textCell(value);
        } else if (type.isEmpty() || type == "n"_L1) {
            if (!value.trimmed().isEmpty()) {
                // The number is rewritten before the style check, so "1E3" becomes "1000". A
                // numeric cell whose value is not a number refuses the file.
                const std::optional<QString> number = plainNumber(value.trimmed());
                if (!number)
                    refuse(Errors::xlsxInvalid);
                bool styled = false;
                const int style = styleText.toInt(&styled);
                std::optional<QString> date;
                // A missing or out-of-range style index leaves the cell a number.
                if (styled && style >= 0 && style < m_dates.size() && m_dates.at(style))
                    date = dateText(*number, m_date1904);
                cell = date ? Cell{Cell::Kind::Date, *date} : Cell{Cell::Kind::Number, *number};
            }
        } else {
            refuse(Errors::xlsxInvalid);
        }
        return cell;
    }

    static Cell textCell(const QString &stored)
    {
        const QString text = unescaped(stored);
        // Text that is only whitespace becomes an empty cell, which readRow then drops.
        if (text.trimmed().isEmpty())
            return {};
        return Cell{Cell::Kind::Text, text};
    }

    // Characters XML cannot hold are stored as "_xHHHH_"; "_x005F_" escapes
    // an underscore that would otherwise start such a sequence.
    static QString unescaped(const QString &stored)
    {
        if (!stored.contains("_x"_L1))
            return stored;
        static const QRegularExpression escape(u"_x([0-9A-Fa-f]{4})_"_s);
        QString text;
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator it = escape.globalMatch(stored); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            text.append(QStringView(stored).mid(from, match.capturedStart() - from));
            // "_x000D_" becomes a carriage return. In "_x005F_x0041_" the first match consumes
            // "_x005F_" into "_", and the rest no longer starts with an underscore, so the result
            // is the literal "_x0041_".
            text.append(QChar(char16_t(match.captured(1).toUShort(nullptr, 16))));
            from = match.capturedEnd();
        }
        text.append(QStringView(stored).mid(from));
        return text;
    }

    void checkHeader(const SheetRow &row)
    {
        // anyLabel records whether any cell matches any label at all, which tells a missing header
        // from a wrong one. all requires each position to match its own column's label, so a
        // reordered or misspelled header is a mismatch.
        bool anyLabel = false;
        bool all = true;
        for (int i = 0; i < kColumnCount; ++i) {
            const QString found = normalisedHeader(row.cells[i].text);
            for (const Column &column : columns())
                anyLabel |= found == normalisedHeader(column.label);
            all &= found == normalisedHeader(columns()[i].label);
        }
        if (!anyLabel)
            refuse(Errors::xlsxHeaderRequired);
        if (!all)
            refuse(Errors::xlsxHeadersMismatch);
    }

    // These refer to readWorkbook's lists, which outlive the SheetReader built there as a
    // temporary.
    const QStringList &m_shared;
    const QList<bool> &m_dates;
    bool m_date1904;
    const WorkbookLimits &m_limits;
    bool m_header = false;
    QList<SheetRow> m_rows;
};

} // namespace

std::optional<QString> plainNumber(QStringView stored)
{
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    char buffer[64];
    // "%.15g" keeps 15 significant digits, so the stored 0.30000000000000004 comes out as "0.3".
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    // Written out without an exponent: "1.5e-05" → "0.000015", "1e+15" → "1000000000000000".
    const QString shortest = QString::fromLatin1(buffer);
    const qsizetype e = shortest.indexOf(u'e');
    QString mantissa = e < 0 ? shortest : shortest.left(e);
    const int exponent = e < 0 ? 0 : shortest.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith(u'-');
    if (negative)
        mantissa.remove(0, 1);
    const qsizetype point = mantissa.indexOf(u'.');
    QString digits = mantissa;
    qsizetype integerDigits = mantissa.size();
    if (point >= 0) {
        digits.remove(point, 1);
        integerDigits = point;
    }
    integerDigits += exponent;
    // For "1.5e-05" the digits are "15" and 1-5 leaves -4 integer digits, so four zeros are
    // prepended, giving "0.000015". For "1e+15", 1+15 needs 16 integer digits, so 15 zeros are
    // appended.
    if (integerDigits <= 0) {
        digits.prepend(QString(-integerDigits, u'0'));
        integerDigits = 0;
    } else if (integerDigits > digits.size()) {
        digits.append(QString(integerDigits - digits.size(), u'0'));
    }
    QString whole = digits.left(integerDigits);
    QString fraction = digits.mid(integerDigits);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = u"0"_s;
    QString text = whole;
    if (!fraction.isEmpty())
        text += u'.' + fraction;
    // Negative zero prints as "-0" and reduces to "0" here, so it loses its sign.
    if (negative && text != "0"_L1)
        text.prepend(u'-');
    return text;
}

QList<SheetRow> readWorkbook(const QByteArray &bytes, const WorkbookLimits &limits)
{
    // A workbook is a zip archive. An old .xls (and an .xlsx saved with a
    // password) is an OLE compound file; a CSV is text.
    if (!bytes.startsWith(QByteArrayView("PK\x03\x04", 4)) && !bytes.startsWith(QByteArrayView("PK\x05\x06", 4)))
        refuse(Errors::xlsxRequired);
    Archive archive(bytes, limits);
    checkContentTypes(archive);

    QString workbookPart;
    for (const Relationship &relationship : readRelationships(archive, QString())) {
        // The type is matched by its suffix, so the URI in front does not matter. If several
        // relationships match, the last one wins.
        if (relationship.type.endsWith("/officeDocument"_L1) && !relationship.external)
            workbookPart = resolveTarget(QString(), relationship.target);
    }
    // contains ignores case, just as part names do.
    if (workbookPart.isEmpty() || !archive.contains(workbookPart))
        refuse(Errors::xlsxInvalid);

    const QHash<QString, Relationship> links = readRelationships(archive, workbookPart);
    QString sharedStringsPart;
    QString stylesPart;
    for (const Relationship &relationship : links) {
        // Any external relationship of the workbook refuses the file, whatever its type.
        if (relationship.type.endsWith("/externalLink"_L1) || relationship.external)
            refuse(Errors::xlsxExternalLinks);
        if (relationship.type.endsWith("/sharedStrings"_L1))
            sharedStringsPart = resolveTarget(workbookPart, relationship.target);
        else if (relationship.type.endsWith("/styles"_L1))
            stylesPart = resolveTarget(workbookPart, relationship.target);
    }

    bool date1904 = false;
    QString sheetId;
    bool sheetFound = false;
    {
        Xml xml(archive.require(workbookPart));
        while (xml.nextStart()) {
            if (xml.name() == "workbookPr"_L1) {
                const QString flag = xml.attribute("date1904"_L1);
                date1904 = flag == "1"_L1 || flag == "true"_L1;
            } else if (xml.name() == "externalReference"_L1) {
                refuse(Errors::xlsxExternalLinks);
            } else if (xml.name() == "sheet"_L1 && !sheetFound
                       && xml.attribute("name"_L1).trimmed() == productsSheetName()) {
                sheetId = xml.relationshipId();
                sheetFound = true;
            }
        }
    }
    if (!sheetFound)
        refuse(Errors::xlsxProductsSheetMissing);
    const auto sheetLink = links.constFind(sheetId);
    // An empty sheetId, where no namespaced id was found, finds no relationship and is refused
    // here as invalid.
    if (sheetLink == links.cend() || !sheetLink->type.endsWith("/worksheet"_L1))
        refuse(Errors::xlsxInvalid);
    const QString sheetPart = resolveTarget(workbookPart, sheetLink->target);
    const QByteArray sheet = archive.require(sheetPart);

    // A missing shared-strings or styles part gives an empty list. Then any "s" cell refuses the
    // file as invalid, and no number is read as a date.
    const QStringList sharedStrings = readSharedStrings(archive, sharedStringsPart);
    const QList<bool> dateStyles = readDateStyles(archive, stylesPart);
    return SheetReader(sharedStrings, dateStyles, date1904, limits).read(sheet);
}

} // namespace kovra::service::import
