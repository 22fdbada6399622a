/*
 * Drives the stock import screen as a small state machine. runUpload picks and size-checks a
 * workbook and keeps its bytes, then runReupload sends them to the service; takePreview checks the
 * answer and stores it in m_preview and m_previewRows. The user's per-row decisions live in
 * m_choices, but only for rows they touched; choicesJson fills in every other row from its
 * proposal, and sendChoices posts the set as "preview" or "confirm". A confirm the service applies
 * becomes m_result. Every state change ends in update(), which rebuilds the card model and emits
 * changed, while m_generation is bumped whenever the file, the mode or the whole import is
 * dropped.
 */
#include "import_page.h"

#include "match_fields_dialog.h"

#include "core/amounts.h"
#include "core/coroutine_lifetime.h"
#include "core/edit_form.h"
#include "core/error_catalogue.h"
#include "core/file_picker.h"
#include "core/navigation.h"
#include "core/screen_guard.h"
#include "core/system_opener.h"
#include "core/units.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>
#include <utility>

namespace kovra {

namespace {

// Mode and row-action keys as sent to the service; modes() and rowActions() build their lists from
// these.
const QString kCards = QStringLiteral("cards");
const QString kReceipt = QStringLiteral("receipt");
const QString kShipment = QStringLiteral("shipment");
const QString kUpdate = QStringLiteral("update");
const QString kUse = QStringLiteral("use");
const QString kSkip = QStringLiteral("skip");
const QString kDash = QStringLiteral("—");
// Relative path handed to the API's mediaUrl in downloadTemplate to form the template's address.
const QString kTemplatePath = QStringLiteral("/downloads/kovra/Kovra-template.xlsx");
// Shown both when the measured size and when the bytes actually read exceed kFileLimit.
const QString kTooLarge = QStringLiteral("Файл должен быть не больше 4 МБ.");

// Maps a mode key to its menu label; an unknown key is shown as the key itself.
QString modeLabel(const QString &mode)
{
    if (mode == kCards)
        return QStringLiteral("Карточки без движения остатков");
    if (mode == kReceipt)
        return QStringLiteral("Приход — добавить количество");
    if (mode == kShipment)
        return QStringLiteral("Расход — вычесть количество");
    return mode;
}

QString actionLabel(const QString &action)
{
    // Built once on first call; labels.value falls back to the action key itself for any action
    // not listed.
    static const QHash<QString, QString> labels = {
        {QStringLiteral("pending"), QStringLiteral("Выберите действие")},
        {QStringLiteral("skip"), QStringLiteral("Не трогать / пропустить")},
        {QStringLiteral("create"), QStringLiteral("Создать новый (только уникальные коды)")},
        {QStringLiteral("update"), QStringLiteral("Обновить выбранные поля карточки")},
        {QStringLiteral("use"), QStringLiteral("Использовать существующий для операции")},
    };
    return labels.value(action, action);
}

// An invalid, null or JSON-null value, or a string of only whitespace, counts as an empty cell; a
// number, even zero, is present.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr
        || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty());
}

// The text of a cell as typed, or the empty text for an empty cell.
QString cellText(const QVariant &value)
{
    if (isAbsent(value))
        return {};
    // A list cell is joined with ", ".
    if (value.typeId() == QMetaType::QVariantList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// Gives an empty map unless the key holds a map, so callers can read fields of a missing or
// malformed section without checks.
QVariantMap mapOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// A row counts as matched only when the service sent a map under "match"; a null or any other
// value means no match.
bool hasMatch(const QVariantMap &row)
{
    return row.value(QStringLiteral("match")).typeId() == QMetaType::QVariantMap;
}

// Row numbers become the text keys of m_choices, m_expanded and the card model; a row without a
// number gets the key "0".
QString rowKeyOf(const QVariantMap &row)
{
    return QString::number(row.value(QStringLiteral("row")).toLongLong());
}

// Converts each element to text; a value that cannot convert to a list gives an empty list.
QStringList textList(const QVariant &value)
{
    QStringList list;
    for (const QVariant &element : value.toList())
        list.append(element.toString());
    return list;
}

// Missing or non-numeric values read as 0, so the header's counts show 0 instead of failing.
qint64 integer(const QVariantMap &record, const QString &key)
{
    return record.value(key).toLongLong();
}

// The preview's rows, checked before anything of the page changes: an answer
// without an import id or with rows that are not records is refused whole.
QList<QVariantMap> previewRows(const QVariantMap &preview)
{
    const QVariant id = preview.value(QStringLiteral("import_id"));
    // Throwing here happens before takePreview assigns anything, so a refused answer leaves the
    // previous preview and rows untouched.
    if (id.typeId() != QMetaType::QString || id.toString().isEmpty())
        throw std::invalid_argument("the import preview carries no import_id");
    return rows(preview.value(QStringLiteral("rows")));
}

// Roles of the card model, the same keys rowCard returns; "key" is the model's identifying role.
QStringList cardKeys()
{
    return {QStringLiteral("key"),         QStringLiteral("title"),        QStringLiteral("codes"),
            QStringLiteral("matchLine"),   QStringLiteral("autoPrice"),    QStringLiteral("quantityLine"),
            QStringLiteral("actions"),     QStringLiteral("actionIndex"),  QStringLiteral("actionLabel"),
            QStringLiteral("updating"),    QStringLiteral("expanded"),     QStringLiteral("fields"),
            QStringLiteral("errors")};
}

// Built outside the coroutine: GCC 12 cannot initialise these lists inside one.
QList<Field> identifierFields(const QString &sku, const QString &barcode)
{
    return {Field{QStringLiteral("sku"), QStringLiteral("Артикул"), sku, 1},
            Field{QStringLiteral("barcode"), QStringLiteral("Штрихкод / QR"), barcode, 1}};
}

// The picker filter names both the xlsx extension and its type identifier.
QList<FileTypeGroup> workbookTypes()
{
    return {FileTypeGroup{QStringLiteral("Excel .xlsx"), {QStringLiteral("xlsx")},
                          {QStringLiteral("org.openxmlformats.spreadsheetml.sheet")}}};
}

}

// One row's decision in the form sent under that row's key in choicesJson.
QVariantMap RowChoice::toJson() const
{
    return {{QStringLiteral("action"), action},
            {QStringLiteral("fields"), fields},
            {QStringLiteral("identifiers"), identifiers}};
}

// Static and ordered: rowCard lists a row's fields in this order and tickField accepts only these
// keys.
const QList<QPair<QString, QString>> &importFields()
{
    static const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("sku"), QStringLiteral("Артикул")},
        {QStringLiteral("name"), QStringLiteral("Наименование")},
        {QStringLiteral("category"), QStringLiteral("Категория")},
        {QStringLiteral("unit"), QStringLiteral("Единица")},
        {QStringLiteral("purchase_cents"), QStringLiteral("Закупочная цена")},
        {QStringLiteral("sale_cents"), QStringLiteral("Продажная цена")},
        {QStringLiteral("barcode"), QStringLiteral("Штрихкод / QR")},
        {QStringLiteral("description"), QStringLiteral("Описание")},
        {QStringLiteral("tags"), QStringLiteral("Теги")},
    };
    return fields;
}

// Chooses the formatter by key: a "_cents" key holding 12000 goes through money, "quantity_milli"
// through quantity, "unit" through unitLabel, anything else through cellText.
QString importValue(const QString &key, const QVariant &value)
{
    if (isAbsent(value))
        return kDash;
    // whole becomes true only when the value converts to an integer.
    bool whole = false;
    const qint64 number = value.toLongLong(&whole);
    // A cell the service could not read as a number is shown as it came.
    if (key.endsWith(QLatin1String("_cents")) && whole)
        return money(number);
    if (key == QLatin1String("quantity_milli") && whole)
        return quantity(number);
    // A unit code without a label is shown as it came.
    if (key == QLatin1String("unit")) {
        const QString label = unitLabel(value.toString());
        return label.isEmpty() ? value.toString() : label;
    }
    return cellText(value);
}

ImportPage::ImportPage(OrderApi *api, QVariantMap object, Options options, QObject *parent)
    : QObject(parent),
      m_api(api),
      m_object(std::move(object)),
      m_options(options),
      m_rows(new RecordListModel(cardKeys(), QStringLiteral("key"), this))
{
    // Missing collaborators are filled with defaults; a picker made here is owned through
    // m_ownPicker and freed with the page.
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    if (!m_options.picker) {
        m_ownPicker = std::make_unique<DialogFilePicker>(m_options.navigation);
        m_options.picker = m_ownPicker.get();
    }
    if (!m_options.opener)
        m_options.opener = &SystemOpener::system();
    // Editors start in cards mode and everyone else in shipment, which is the only mode modes()
    // offers a cashier.
    m_mode = canEdit() ? kCards : kShipment;
}

ImportPage::~ImportPage()
{
    // The generation moves as the page goes, the same mark a dropped import gives to answers still
    // awaited.
    ++m_generation;
}

void ImportPage::setBusy(bool busy)
{
    // Emits changed only on a real change, so QML bindings are not re-evaluated needlessly.
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void ImportPage::setError(const QString &error)
{
    // Same rule as setBusy; an empty text clears the error, which is how dismissError works.
    if (m_error != error) {
        m_error = error;
        Q_EMIT changed();
    }
}

// The roles that may create and update product cards: owner, manager and stock.
bool ImportPage::canEdit() const
{
    const QString role = m_object.value(QStringLiteral("role")).toString();
    return role == QLatin1String("owner") || role == QLatin1String("manager") || role == QLatin1String("stock");
}

bool ImportPage::seesPurchase() const
{
    // The same roles as card editing today, named apart because they answer
    // another question: who may see what goods cost the shop.
    const QString role = m_object.value(QStringLiteral("role")).toString();
    return role == QLatin1String("owner") || role == QLatin1String("manager") || role == QLatin1String("stock");
}

// Cards and receipt need editing rights, while shipment is open to owner, manager and cashier. So
// a stock role never gets shipment, and a cashier gets shipment alone.
QStringList ImportPage::modes() const
{
    const QString role = m_object.value(QStringLiteral("role")).toString();
    QStringList list;
    if (canEdit())
        list << kCards << kReceipt;
    if (role == QLatin1String("owner") || role == QLatin1String("manager") || role == QLatin1String("cashier"))
        list << kShipment;
    return list;
}

// Example: in shipment mode an owner gets pending, skip, update, use. create is never offered in
// shipment mode and use never in cards mode; a cashier in shipment gets pending, skip, use.
QStringList ImportPage::rowActions() const
{
    QStringList list{QStringLiteral("pending"), kSkip};
    if (m_mode != kShipment)
        list << QStringLiteral("create");
    if (canEdit())
        list << kUpdate;
    if (m_mode != kCards)
        list << kUse;
    return list;
}

bool ImportPage::canConfirm() const
{
    // Confirmation needs a preview with no remarks, no result yet, nothing running and no
    // unchecked edits, so after any change the user must run a check first.
    return m_preview && !m_result && !m_busy && !m_actionsChanged
        && integer(*m_preview, QStringLiteral("error_count")) == 0;
}

QVariantMap ImportPage::header() const
{
    QStringList modeLabels;
    for (const QString &mode : modes())
        modeLabels.append(modeLabel(mode));
    // QML binds to these keys. modesEnabled turns false once a result exists, so the mode stays
    // fixed until startOver.
    QVariantMap header{
        {QStringLiteral("objectLine"), QStringLiteral("Объект: ") + m_object.value(QStringLiteral("name")).toString()},
        {QStringLiteral("modeLabels"), modeLabels},
        {QStringLiteral("modeIndex"), modes().indexOf(m_mode)},
        {QStringLiteral("modesEnabled"), !m_busy && !m_result},
        {QStringLiteral("uploadEnabled"), !m_busy},
        {QStringLiteral("fileLine"), m_fileName.isEmpty() ? QString() : QStringLiteral("Файл: ") + m_fileName},
        {QStringLiteral("hasPreview"), m_preview.has_value() && !m_result},
        {QStringLiteral("hasResult"), m_result.has_value()},
        {QStringLiteral("showsUseBulk"), m_mode != kCards},
        {QStringLiteral("showsFieldsBulk"), canEdit()},
        {QStringLiteral("canConfirm"), canConfirm()},
        {QStringLiteral("changedLine"),
         m_actionsChanged ? QStringLiteral("Действия изменились. Нажмите «Проверить выбранные действия».") : QString()},
    };
    // The counts come from the latest preview, so after a check they reflect the service's
    // evaluation of the sent choices.
    if (m_preview) {
        header.insert(QStringLiteral("summary"),
                      QStringLiteral("Строк: %1 · Путей категорий: %2 · Замечаний: %3")
                          .arg(integer(*m_preview, QStringLiteral("row_count")))
                          .arg(integer(*m_preview, QStringLiteral("category_paths")))
                          .arg(integer(*m_preview, QStringLiteral("error_count"))));
    }
    if (m_result) {
        const QVariantMap &r = *m_result;
        header.insert(QStringLiteral("resultLines"),
                      QStringList{QStringLiteral("Создано: %1").arg(integer(r, QStringLiteral("created"))),
                                  QStringLiteral("Обновлено: %1").arg(integer(r, QStringLiteral("updated"))),
                                  QStringLiteral("Пропущено: %1").arg(integer(r, QStringLiteral("skipped"))),
                                  QStringLiteral("Строк прихода: %1").arg(integer(r, QStringLiteral("received"))),
                                  QStringLiteral("Строк расхода: %1").arg(integer(r, QStringLiteral("shipped")))});
        // A missing or null operation_id means the import left stock unchanged.
        header.insert(QStringLiteral("resultNote"),
                      isAbsent(r.value(QStringLiteral("operation_id")))
                          ? QStringLiteral("Остатки не менялись.")
                          : QStringLiteral("Создан подтверждённый документ. Смотрите историю объекта."));
    }
    return header;
}

const QVariantMap *ImportPage::rowByKey(const QString &rowKey) const
{
    // Linear search over the preview rows. The pointer is valid only until m_previewRows is
    // replaced or cleared, which is why runIdentifiers looks the row up again after its dialog.
    for (const QVariantMap &row : m_previewRows) {
        if (rowKeyOf(row) == rowKey)
            return &row;
    }
    return nullptr;
}

RowChoice ImportPage::proposal(const QVariantMap &row) const
{
    // The service's suggested action and fields for the row; identifiers start empty, meaning none
    // corrected.
    RowChoice made;
    made.action = row.value(QStringLiteral("action")).toString();
    made.fields = textList(row.value(QStringLiteral("selected_fields")));
    return made;
}

RowChoice ImportPage::effectiveChoice(const QVariantMap &row) const
{
    // Uses the stored choice when there is one and the proposal otherwise, without storing
    // anything, so const readers never fill m_choices.
    const auto found = m_choices.constFind(rowKeyOf(row));
    return found != m_choices.constEnd() ? *found : proposal(row);
}

RowChoice &ImportPage::choice(const QString &rowKey)
{
    // Inserts on first use, from the row's proposal or as an empty choice for a key absent from
    // the preview; the callers check rowByKey or iterate preview rows first.
    auto found = m_choices.find(rowKey);
    if (found == m_choices.end()) {
        const QVariantMap *row = rowByKey(rowKey);
        found = m_choices.insert(rowKey, row ? proposal(*row) : RowChoice{});
    }
    return *found;
}

QVariantMap ImportPage::choicesJson() const
{
    // Every row of the preview is sent, an untouched one with the service's
    // own proposal: what the service applies must not depend on which cards
    // the list happened to build.
    QVariantMap map;
    // Keys are row numbers as text, the same keys m_choices uses.
    for (const QVariantMap &row : m_previewRows)
        map.insert(rowKeyOf(row), effectiveChoice(row).toJson());
    return map;
}

QVariantMap ImportPage::rowCard(const QVariantMap &row) const
{
    const QString key = rowKeyOf(row);
    const QVariantMap values = mapOf(row, QStringLiteral("values"));
    const QVariantMap match = mapOf(row, QStringLiteral("match"));
    const RowChoice chosen = effectiveChoice(row);

    // The name falls back from the file's cell to the matched product's name, then to a
    // placeholder.
    QString name = cellText(values.value(QStringLiteral("name")));
    if (name.isEmpty())
        name = cellText(match.value(QStringLiteral("name")));
    if (name.isEmpty())
        name = QStringLiteral("Без наименования");

    const auto orDash = [](const QString &text) { return text.isEmpty() ? kDash : text; };
    // Example: sku "A-1" with an empty barcode gives "Артикул: A-1 · Код: —".
    const QString codes = QStringLiteral("Артикул: ") + orDash(cellText(values.value(QStringLiteral("sku"))))
        + QStringLiteral(" · Код: ") + orDash(cellText(values.value(QStringLiteral("barcode"))));

    QString matchLine;
    if (hasMatch(row)) {
        QString unit = unitLabel(match.value(QStringLiteral("unit")).toString());
        if (unit.isEmpty())
            unit = cellText(match.value(QStringLiteral("unit")));
        // trimmed drops the trailing space when the unit has neither a label nor text.
        matchLine = (QStringLiteral("Совпадение: ") + cellText(match.value(QStringLiteral("name")))
                     + QStringLiteral(" · Остаток: ") + quantity(integer(match, QStringLiteral("stock_milli")))
                     + QLatin1Char(' ') + unit)
                        .trimmed();
    } else if (!row.value(QStringLiteral("name_matches")).toList().isEmpty()) {
        // Similar names only produce a note; without a match map the row stays unmatched.
        matchLine = QStringLiteral("Есть похожее название. Оно не объединяет товары автоматически.");
    }

    QString autoPrice;
    if (!isAbsent(row.value(QStringLiteral("auto_sale_cents"))))
        autoPrice = QStringLiteral("Автоцена после прихода: ") + money(integer(row, QStringLiteral("auto_sale_cents")))
            + QStringLiteral(". Явный выбор обновления продажной цены переключит товар на ручную цену.");

    QString quantityLine;
    if (!isAbsent(values.value(QStringLiteral("quantity_milli"))))
        quantityLine = QStringLiteral("Количество для операции: ")
            + importValue(QStringLiteral("quantity_milli"), values.value(QStringLiteral("quantity_milli")));

    // actionIndex below is -1 when the chosen action is not among those offered here.
    const QStringList actions = rowActions();
    QStringList actionLabels;
    for (const QString &action : actions)
        actionLabels.append(kovra::actionLabel(action));

    // tickField likewise refuses ticks unless the row's action is update.
    const bool updating = chosen.action == kUpdate;
    QVariantList fields;
    for (const auto &[field, label] : importFields()) {
        const QVariant value = values.value(field);
        // Only columns the file filled are listed, and purchase price is left out for roles
        // without seesPurchase.
        if (isAbsent(value))
            continue;
        if (field == QLatin1String("purchase_cents") && !seesPurchase())
            continue;
        // subtitle reads old → new: the matched product's value (or "—" without a match), then the
        // file's value.
        fields.append(QVariantMap{
            {QStringLiteral("key"), field},
            {QStringLiteral("label"), label},
            {QStringLiteral("checked"), chosen.fields.contains(field)},
            {QStringLiteral("subtitle"), importValue(field, match.value(field)) + QStringLiteral(" → ") + importValue(field, value)},
            {QStringLiteral("text"), label + QStringLiteral(": ") + importValue(field, value)},
        });
    }

    QStringList errors;
    // Each remark becomes "column: message"; a missing part shows as empty text.
    for (const QVariant &error : row.value(QStringLiteral("errors")).toList()) {
        const QVariantMap remark = error.toMap();
        errors.append(cellText(remark.value(QStringLiteral("column"))) + QStringLiteral(": ")
                      + cellText(remark.value(QStringLiteral("message"))));
    }

    return {{QStringLiteral("key"), key},
            {QStringLiteral("title"), QStringLiteral("Строка ") + key + QStringLiteral(": ") + name},
            {QStringLiteral("codes"), codes},
            {QStringLiteral("matchLine"), matchLine},
            {QStringLiteral("autoPrice"), autoPrice},
            {QStringLiteral("quantityLine"), quantityLine},
            {QStringLiteral("actions"), actionLabels},
            {QStringLiteral("actionIndex"), actions.indexOf(chosen.action)},
            {QStringLiteral("actionLabel"), kovra::actionLabel(chosen.action)},
            {QStringLiteral("updating"), updating},
            {QStringLiteral("expanded"), m_expanded.contains(key)},
            {QStringLiteral("fields"), fields},
            {QStringLiteral("errors"), errors}};
}

void ImportPage::rebuildRows()
{
    QList<QVariantMap> cards;
    // Cards exist only between a preview and a result; otherwise the model is emptied.
    if (m_preview && !m_result) {
        cards.reserve(m_previewRows.size());
        for (const QVariantMap &row : m_previewRows)
            cards.append(rowCard(row));
    }
    m_rows->replace(cards);
}

void ImportPage::update()
{
    // The common tail of every state change: cards first, then changed so the header and other
    // bindings refresh.
    rebuildRows();
    Q_EMIT changed();
}

void ImportPage::takePreview(const QVariantMap &preview)
{
    // previewRows runs first and may throw, leaving both members as they were; only after it
    // succeeds are both replaced.
    m_previewRows = previewRows(preview);
    m_preview = preview;
}

QCoro::Task<bool> ImportPage::run(std::function<QCoro::Task<void>()> action)
{
    // Returns false without running when busy; otherwise the action goes to runAction with this
    // page as host and the generic failure message.
    if (m_busy)
        co_return false;
    co_return co_await runAction(this, *this, std::move(action), messages::genericFailure);
}

void ImportPage::selectMode(int index)
{
    const QStringList offered = modes();
    // Ignored while busy, after a result, for an index outside modes(), or for the mode already
    // set.
    if (m_busy || m_result || index < 0 || index >= offered.size() || offered[index] == m_mode)
        return;
    m_mode = offered[index];
    // The preview was made for the old mode; the file stays for the next upload.
    ++m_generation;
    m_preview.reset();
    m_previewRows.clear();
    m_choices.clear();
    m_expanded.clear();
    m_actionsChanged = false;
    update();
}

void ImportPage::upload()
{
    runUpload();
}

QCoro::Task<void> ImportPage::runUpload()
{
    // m_picking keeps a second dialog from opening while one is up; it is set before the await.
    if (m_busy || m_picking)
        co_return;
    const ScreenGuard guard(this);
    m_picking = true;
    FilePicker *picker = m_options.picker;
    const std::optional<QString> path = co_await picker->pickFile(workbookTypes());
    // guard.alive() tells whether the page outlived the dialog; if not, none of its members is
    // touched.
    if (!guard.alive())
        co_return;
    m_picking = false;
    // A cancelled dialog, or an operation started while it was open, ends the upload with nothing
    // changed.
    if (!path || m_busy)
        co_return;
    // Refused before a byte is read or sent.
    const QFileInfo info(*path);
    // A file that cannot be measured reports size 0 and is left to the open below.
    if (info.size() > kFileLimit) {
        setError(kTooLarge);
        co_return;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(QStringLiteral("Не удалось открыть файл. Проверьте, что он доступен для чтения."));
        co_return;
    }
    // The file may have grown since it was measured.
    QByteArray bytes = file.read(kFileLimit + 1);
    // Reading kFileLimit + 1 bytes lets a file of exactly kFileLimit bytes pass and anything
    // longer fail.
    if (bytes.size() > kFileLimit) {
        setError(kTooLarge);
        co_return;
    }
    // What was shown belongs to the previous file: it must not be confirmed
    // under this file's name if the new upload fails.
    ++m_generation;
    // The new bytes and name are kept even if the request below fails, so reupload can retry the
    // same file.
    m_fileBytes = std::move(bytes);
    m_fileName = info.fileName();
    m_preview.reset();
    m_previewRows.clear();
    m_result.reset();
    m_choices.clear();
    m_expanded.clear();
    m_actionsChanged = false;
    update();
    // Awaited so that a caller awaiting runUpload also sees the preview request finish.
    co_await runReupload();
}

void ImportPage::reupload()
{
    runReupload();
}

QCoro::Task<void> ImportPage::runReupload()
{
    // Nothing is sent before a file is held, and a busy page ignores the request.
    if (!m_fileBytes || m_busy)
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() -> QCoro::Task<void> {
        // The guard captures the generation now; a mode change, a new file or startOver while the
        // request is out makes guard.current() false and the answer is dropped.
        const ScreenGuard guard(this, &m_generation);
        const QString objectId = m_object.value(QStringLiteral("id")).toString();
        const QVariantMap answer = co_await m_api->uploadInventory(objectId, m_mode, *m_fileBytes);
        if (!guard.current())
            co_return;
        // takePreview may throw on a malformed answer before anything changes; the resets after it
        // run only for an accepted preview.
        takePreview(answer);
        m_result.reset();
        m_choices.clear();
        m_expanded.clear();
        m_actionsChanged = false;
        update();
    };
    co_await run(std::move(action));
}

QCoro::Task<void> ImportPage::sendChoices(QString action)
{
    const ScreenGuard guard(this, &m_generation);
    // The import id is percent-encoded as one path segment; m_preview holds a value because
    // runCheck and runConfirm checked it.
    const QString path = QStringLiteral("inventory/imports/")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_preview->value(QStringLiteral("import_id")).toString()));
    QVariantMap body;
    body.insert(QStringLiteral("action"), action);
    // choicesJson covers every preview row, touched or not.
    body.insert(QStringLiteral("choices"), choicesJson());
    const QVariantMap answer = co_await m_api->request(path, std::move(body));
    if (!guard.current())
        co_return;
    const QVariant applied = answer.value(QStringLiteral("applied"));
    // Only a confirm whose answer has "applied" set to boolean true becomes the result. A preview
    // answer, or a confirm the service did not apply, is taken as the new preview with its
    // remarks.
    if (action == QLatin1String("confirm") && applied.typeId() == QMetaType::Bool && applied.toBool()) {
        m_result = answer;
    } else {
        // The choices stay: the user corrects what the remarks point at.
        takePreview(answer);
        // The sent choices now match what the service checked, so confirm is allowed again once
        // the error count is zero.
        m_actionsChanged = false;
    }
    update();
}

void ImportPage::check()
{
    runCheck();
}

QCoro::Task<void> ImportPage::runCheck()
{
    // Checking needs a preview and no result; run handles the busy case.
    if (!m_preview || m_result)
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() { return sendChoices(QStringLiteral("preview")); };
    co_await run(std::move(action));
}

void ImportPage::confirm()
{
    runConfirm();
}

QCoro::Task<void> ImportPage::runConfirm()
{
    // canConfirm covers preview, result, busy, unchecked changes and the error count in one place.
    if (!canConfirm())
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() { return sendChoices(QStringLiteral("confirm")); };
    co_await run(std::move(action));
}

void ImportPage::bulk(const QString &action)
{
    runBulk(action);
}

QCoro::Task<void> ImportPage::runBulk(QString action)
{
    if (m_busy || !m_preview || m_result)
        co_return;
    // Only skip, use and update exist as bulk actions. use is refused in cards mode, where
    // rowActions lacks it, and update needs editing rights.
    if (action != kSkip && action != kUse && action != kUpdate)
        co_return;
    if ((action == kUse && m_mode == kCards) || (action == kUpdate && !canEdit()))
        co_return;
    const ScreenGuard guard(this, &m_generation);
    QStringList fields;
    if (action == kUpdate) {
        // For update the user picks fields in a dialog. The page may have moved on while it was
        // open, so the generation, a cancel and busy are checked after it.
        const std::optional<QStringList> chosen = co_await askMatchFields(m_options.navigation);
        if (!guard.current() || !chosen || m_busy)
            co_return;
        fields = *chosen;
    }
    // Only matched rows change, and unmatched rows keep their choice or proposal; skip and use
    // leave the field list empty.
    for (const QVariantMap &row : std::as_const(m_previewRows)) {
        if (!hasMatch(row))
            continue;
        RowChoice &made = choice(rowKeyOf(row));
        made.action = action;
        made.fields = fields;
    }
    // Marks the choices unchecked, which blocks confirm until the next check.
    m_actionsChanged = true;
    update();
}

void ImportPage::identifiers(const QString &rowKey)
{
    runIdentifiers(rowKey);
}

QCoro::Task<void> ImportPage::runIdentifiers(QString rowKey)
{
    // row is used only before the dialog, because a preview taken while it is open replaces the
    // list it points into.
    const QVariantMap *row = rowByKey(rowKey);
    if (m_busy || !row || m_result)
        co_return;
    const ScreenGuard guard(this, &m_generation);
    const QVariantMap values = mapOf(*row, QStringLiteral("values"));
    const auto existing = m_choices.constFind(rowKey);
    // Earlier corrections win over the file's cells, so reopening the form shows what was typed
    // last.
    const QVariantMap corrected = existing != m_choices.constEnd() ? existing->identifiers : QVariantMap();
    const auto initial = [&](const QString &key) {
        return corrected.contains(key) ? corrected.value(key).toString() : cellText(values.value(key));
    };
    QList<Field> fields = identifierFields(initial(QStringLiteral("sku")), initial(QStringLiteral("barcode")));
    // The save action only stores what was typed in a shared map; nothing reaches the service
    // until check or confirm.
    auto saved = std::make_shared<QVariantMap>();
    EditForm::SaveAction save = [saved](QVariantMap typed) -> QCoro::Task<void> {
        *saved = std::move(typed);
        co_return;
    };
    QString title = QStringLiteral("Исправить идентификаторы · строка ") + rowKey;
    QList<Choice> choices;
    QVariantMap initialChoices;
    const bool stored = co_await editForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                                          std::move(initialChoices), QUrl(), m_options.navigation);
    // Dropped if the import moved on, the form was not saved, or the row is gone from a newer
    // preview.
    if (!guard.current() || !stored || !rowByKey(rowKey))
        co_return;
    // The typed map replaces every earlier correction of this row.
    choice(rowKey).identifiers = *saved;
    m_actionsChanged = true;
    update();
}

void ImportPage::chooseAction(const QString &rowKey, int index)
{
    const QStringList actions = rowActions();
    // An unknown row or an index outside rowActions() is ignored; choosing the current action
    // again returns early and leaves m_actionsChanged as it was.
    if (m_busy || m_result || !rowByKey(rowKey) || index < 0 || index >= actions.size())
        return;
    RowChoice &made = choice(rowKey);
    if (made.action == actions[index])
        return;
    made.action = actions[index];
    m_actionsChanged = true;
    update();
}

void ImportPage::tickField(const QString &rowKey, const QString &field, bool ticked)
{
    if (m_busy || m_result || !rowByKey(rowKey))
        return;
    // The field must be one of importFields, and purchase price also needs seesPurchase.
    bool known = false;
    for (const auto &entry : importFields())
        known = known || entry.first == field;
    if (!known || (field == QLatin1String("purchase_cents") && !seesPurchase()))
        return;
    RowChoice &made = choice(rowKey);
    // Ticks count only for rows whose action is update; a tick that matches the current state
    // returns early.
    if (made.action != kUpdate || made.fields.contains(field) == ticked)
        return;
    QStringList fields = made.fields;
    if (ticked)
        fields.append(field);
    else
        fields.removeAll(field);
    made.fields = fields;
    m_actionsChanged = true;
    update();
}

void ImportPage::toggleFields(const QString &rowKey)
{
    if (!rowByKey(rowKey))
        return;
    // rebuildRows alone is enough here, because the header does not depend on which rows are open.
    if (m_expanded.contains(rowKey))
        m_expanded.remove(rowKey);
    else
        m_expanded.insert(rowKey);
    rebuildRows();
}

void ImportPage::startOver()
{
    // Refused while busy; otherwise drops everything except the mode, including the held file and
    // the error.
    if (m_busy)
        return;
    ++m_generation;
    m_result.reset();
    m_preview.reset();
    m_previewRows.clear();
    m_fileBytes.reset();
    m_fileName.clear();
    m_choices.clear();
    m_expanded.clear();
    m_actionsChanged = false;
    m_error.clear();
    update();
}

void ImportPage::downloadTemplate()
{
    // When no browser opens, the address is put into the error so the user can open it by hand.
    const QUrl address(m_api->mediaUrl(kTemplatePath));
    if (!m_options.opener->openAddress(address))
        setError(QStringLiteral("Не удалось открыть браузер. Адрес шаблона: ") + address.toString());
}

void ImportPage::markClosed()
{
    // finished is emitted once, however often the stack reports the close.
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT finished();
}

QCoro::Task<void> openImportPage(OrderApi *api, QVariantMap object, ImportPage::Options options)
{
    // The resolved stack is written back into options, so the page and this function use the same
    // one.
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    auto *page = new ImportPage(api, std::move(object), options);
    const QPointer<ImportPage> guard(page);
    // The page asks to close through its own signal, and the stack's closed signal, filtered to
    // this page, marks it closed.
    QObject::connect(page, &ImportPage::closeRequested, navigation, [navigation, page] { navigation->close(page); });
    QObject::connect(navigation, &Navigation::closed, page, [page](QObject *state) {
        if (state == page)
            page->markClosed();
    });
    navigation->push(page, Navigation::Kind::Page);
    auto finished = signalOrGone(page, &ImportPage::finished);
    co_await finished;
    // The QPointer is checked because the page may already be destroyed when the wait ends.
    if (guard) {
        // Closes the page on the stack in case it is still shown, then deletes it through the
        // event loop instead of inside a signal it emitted.
        navigation->close(page);
        page->deleteLater();
    }
}

}
