/*
 * Serves the two spreadsheet-import routes. upload checks the mode, the caller's role and the
 * hourly allowance, reads the file up to the size limit and parses it on a two-thread pool. It
 * then checks the role again, plans the rows and stores a session holding the rows, the shown
 * choices and the plan's digest. decide loads the caller's session, merges the sent choices onto
 * the stored ones, and either shows a new preview or confirms. confirm applies only when the
 * choices equal those last shown, the digest still matches and no remark remains; otherwise it
 * answers with a preview or a conflict.
 */
#include "import/import_api.h"

#include "auth/accounts.h"
#include "auth/object_access.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "import/import_pricing.h"
#include "import/workbook_reader.h"
#include "objects/object_names.h"
#include "service_context.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

using namespace Qt::StringLiterals;

namespace kovra::service::import {

namespace {

// Only the two size refusals map to 413; every other refusal from the workbook reader is a 400.
int statusOf(ErrorCode code)
{
    return code == Errors::xlsxFileLimit || code == Errors::xlsxExpandedLimit ? 413 : 400;
}

// Gives the SHA-256 of the compact JSON text. This is compared with the hash stored when the
// import was applied, to recognise a repeated confirmation.
QByteArray bodyHash(const QJsonObject &body)
{
    // Keys of a QJsonObject are sorted: the same body always writes the same text.
    return QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
}

} // namespace

// Inflating and parsing a workbook takes a while; the service goes on
// answering meanwhile. (Plain code: the coroutine only awaits the future.)
QFuture<ImportApi::Reading> ImportApi::startReading(QByteArray bytes)
{
    // The work runs on m_readers, not the global pool, so at most two workbooks are parsed at
    // once. A refusal comes back as its error code inside the variant.
    return QtConcurrent::run(&m_readers, [bytes = std::move(bytes)]() -> Reading {
        try {
            return readWorkbook(bytes);
        } catch (const WorkbookRefused &refused) {
            return refused.code();
        }
    });
}

ImportApi::ImportApi(ServiceContext &context)
    : m_context(context), m_db(context.db), m_store(context.db), m_allowance([&context] { return context.now(); })
{
    // This cap on parallel workbook parsing also bounds the memory taken by inflated workbooks.
    m_readers.setMaxThreadCount(2);
}

void ImportApi::addRoutes(ApiRouter &router)
{
    // The upload takes a raw body of up to kMaxWorkbookBytes, and a larger body is refused with
    // the xlsx file-limit error. It is open to accounts that may edit the catalogue or sell; the
    // mode check narrows this further.
    router.add({Method::Post, u"inventory/import/upload"_s, Permission::EditCatalogueOrSell,
                Body::raw(kMaxWorkbookBytes, Errors::xlsxFileLimit), u"object_id"_s},
               this, &ImportApi::upload);
    // Only sign-in is required here. Object membership is checked inside decide, against the
    // object the session belongs to.
    router.add({Method::Post, u"inventory/imports/{import_id}"_s, Permission::SignedIn}, this, &ImportApi::decide);
}

QCoro::Task<ApiReply> ImportApi::upload(RequestContext request)
{
    const Role role = request.role();
    // Only "cards", "receipt" and "shipment" parse. A missing or different mode is a 400.
    const std::optional<Mode> mode = modeFromText(request.query.queryItemValue(u"mode"_s, QUrl::FullyDecoded));
    if (!mode)
        fail(400, Errors::invalidRequest);
    if (!modeAllowed(role, *mode))
        fail(403, Errors::forbidden);
    // The allowance is checked before the file is opened or parsed.
    if (!m_allowance.take(request.caller.accountId))
        fail(429, Errors::importHourlyLimit);

    QByteArray bytes;
    // Without a file the bytes stay empty and go to the reader as they are; the reader decides how
    // an empty workbook is refused.
    if (request.file) {
        QFile file(request.file->path());
        if (!file.open(QIODevice::ReadOnly))
            fail(500, Errors::internalError);
        // Reading one byte past the limit detects an oversized file without reading all of it.
        // With the 4 MiB limit, 4 MiB + 1 bytes read gives a 413.
        bytes = file.read(kMaxWorkbookBytes + 1);
    }
    if (bytes.size() > kMaxWorkbookBytes)
        fail(413, Errors::xlsxFileLimit);

    QFuture<Reading> read = startReading(std::move(bytes));
    // The coroutine suspends here, so other requests are answered while the workbook is parsed.
    const Reading reading = co_await read;
    if (const ErrorCode *refused = std::get_if<ErrorCode>(&reading))
        fail(statusOf(*refused), *refused);

    // The caller's role may have changed while the file was read.
    const Role current = requireMember(m_db, request.objectId(), request.caller);
    // This check uses the role read after parsing. An account demoted during the read is refused
    // before anything is stored.
    if (!modeAllowed(current, *mode))
        fail(403, Errors::forbidden);

    const qint64 now = m_context.now();
    ImportSession session;
    session.id = newId();
    session.objectId = request.objectId();
    session.accountId = request.caller.accountId;
    session.mode = modeText(*mode);
    // Rows are stored as JSON so the session can be planned again later without the workbook.
    for (const SheetRow &row : std::get<QList<SheetRow>>(reading))
        session.rows.append(importRow(row).toJson());
    session.createdAt = now;
    session.expiresAt = now + ImportStore::kPreviewLifetimeMs;
    // The first plan has no choices and checks stock. Its proposed choices and digest become the
    // session's baseline, which later confirmations are compared with.
    const Plan proposed = plan(session, *mode, current, {}, true);
    session.choices = choicesJson(proposed.choices);
    session.digest = proposed.digest;

    // Removing expired sessions and inserting the new one are committed together.
    Transaction transaction(m_db);
    m_store.purge(now);
    m_store.insert(session);
    transaction.commit();
    co_return ApiReply{200, previewJson(proposed, session.id, *mode, canEditCatalogue(current))};
}

QCoro::Task<ApiReply> ImportApi::decide(RequestContext request)
{
    // requiredText handles a missing action; any other text than preview or confirm is a 400.
    const QString action = requiredText(request.body, "action"_L1);
    if (action != "preview"_L1 && action != "confirm"_L1)
        fail(400, Errors::invalidRequest);
    // Choices are parsed before the session is looked up, so a malformed body is a 400 even for an
    // unknown import.
    const Choices sent = choicesFromJson(request.body.value("choices"_L1));

    // Another account's import is answered as one that does not exist.
    const std::optional<ImportSession> session = m_store.find(request.param(u"import_id"_s), request.caller.accountId);
    if (!session)
        fail(404, Errors::importExpired);
    // A confirmation repeated after a lost answer gets that answer, whenever
    // it comes; anything else after the import was applied is a conflict.
    const QByteArray hash = bodyHash(request.body);
    // Example: the client confirms, the answer is lost, and it sends the same body again. The
    // hashes match and the stored result is returned. Any other body after the import was applied
    // is a 409.
    if (session->applied) {
        if (action == "confirm"_L1 && hash == session->confirmHash)
            co_return ApiReply{200, session->result};
        fail(409, Errors::importConflict);
    }
    // Expiry is checked after the applied case, so a repeated confirmation still gets its answer
    // after the session has expired.
    if (session->expiresAt <= m_context.now())
        fail(404, Errors::importExpired);
    const Role role = requireMember(m_db, session->objectId, request.caller);
    // The stored mode was written by modeText, so it always parses.
    const Mode mode = *modeFromText(session->mode);
    if (!modeAllowed(role, mode))
        fail(403, Errors::forbidden);

    // Rows the client sent no choice for keep the one last shown.
    Choices choices = choicesFromJson(session->choices);
    // Only rows that already have a stored choice take the sent one. Keys for rows the plan never
    // held are ignored.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        if (choices.contains(it.key()))
            choices.insert(it.key(), it.value());
    }
    // A preview plans again with stock checks, and show stores its choices and digest as the new
    // baseline.
    if (action == "preview"_L1)
        co_return show(*session, mode, role, plan(*session, mode, role, choices, true));
    co_return confirm(*session, mode, role, choices, hash);
}

ApiReply ImportApi::confirm(const ImportSession &session, Mode mode, Role role, const Choices &choices,
                            const QByteArray &hash)
{
    // Stock is not checked here. A shipment short of stock makes the stock operation inside apply
    // throw instead, and that is handled below.
    const Plan planned = plan(session, mode, role, choices, false);
    // Only choices that were checked against the data as it is now are
    // applied; other choices are checked first and shown.
    if (choices != choicesFromJson(session.choices))
        return show(session, mode, role, plan(session, mode, role, choices, true));
    // A different digest means the catalogue facts the last preview relied on have changed. The
    // client gets a 409 and must ask for a preview again.
    if (planned.digest != session.digest)
        fail(409, Errors::importPreviewStale);
    // With remarks left, nothing is applied, and the same choices are shown again with stock
    // checked.
    if (planned.errorCount > 0)
        return show(session, mode, role, plan(session, mode, role, choices, true));
    try {
        // The result is also stored with the hash inside apply, which is what makes a retried
        // confirmation repeatable.
        return ApiReply{200, apply(session, mode, planned, hash)};
    } catch (const ApiError &error) {
        // Stock that ran short since the preview: nothing was written; the
        // rows that lack it are shown with their remarks.
        if (error.code() == Errors::insufficientStock || error.code() == Errors::stockLimit)
            return show(session, mode, role, plan(session, mode, role, choices, true));
        throw;
    } catch (const DatabaseError &error) {
        // A unique violation while writing, such as an article or code taken at the same moment,
        // is answered as an import conflict.
        if (error.isUniqueViolation())
            fail(409, Errors::importConflict);
        throw;
    }
}

// Rows are decoded from the session's JSON, and the catalogue is read fresh on each call. The
// digest therefore reflects the data as it is now.
Plan ImportApi::plan(const ImportSession &session, Mode mode, Role role, const Choices &choices, bool checkStock)
{
    QList<ImportRow> rows;
    for (const QJsonValue &row : session.rows)
        rows.append(ImportRow::fromJson(row.toObject()));
    const Catalogue catalogue = Catalogue::read(m_db, session.objectId);
    PlanInput input;
    input.mode = mode;
    input.role = role;
    input.rows = &rows;
    input.choices = &choices;
    input.catalogue = &catalogue;
    // automaticPricing supplies the object's automatic pricing, which makePlan uses to show the
    // automatic sale price on receipts.
    input.pricing = automaticPricing(m_db, session.objectId);
    input.checkStock = checkStock;
    return makePlan(input);
}

ApiReply ImportApi::show(const ImportSession &session, Mode mode, Role role, const Plan &plan)
{
    // Storing the shown choices and digest is what confirm compares with next time.
    m_store.showed(session.id, choicesJson(plan.choices), plan.digest, m_context.now());
    // Purchase prices stay in the preview only for roles that can edit the catalogue.
    return ApiReply{200, previewJson(plan, session.id, mode, canEditCatalogue(role))};
}

QJsonObject ImportApi::apply(const ImportSession &session, Mode mode, const Plan &plan, const QByteArray &hash)
{
    const qint64 now = m_context.now();
    const QString &objectId = session.objectId;
    // One transaction covers categories, cards, the stock operation and the applied record, so
    // either all of them are written or none is.
    Transaction transaction(m_db);

    // Categories by path, made where the object has none of that name yet.
    QHash<QString, QString> categories;
    // Resolves a category path to the id of its deepest level, caching by the folded path. It
    // walks the levels from the root, finding each by folded name under the level above and
    // inserting any that are missing. Example: "Tools / Drills" finds or creates "Tools" at the
    // root, then "Drills" under it. A later row whose path folds the same reuses the cached id
    // without queries.
    const auto categoryOf = [&](const QString &path) {
        const QString key = foldedText(path);
        if (categories.contains(key))
            return categories.value(key);
        QString parent;
        for (const QString &level : categoryLevels(path)) {
            const QVariant id = m_db.scalar(u"SELECT id FROM categories WHERE object_id = ? AND COALESCE(parent_id, '') = ?"
                                            " AND name_folded = ?"_s,
                                            {objectId, parent, foldedText(level)});
            // Root levels have an empty parent, which the COALESCE in the query matches against a
            // NULL parent_id.
            parent = id.isValid() ? id.toString() : insertCategory(m_db, objectId, level, parent, now);
        }
        categories.insert(key, parent);
        return parent;
    };

    int created = 0;
    int updated = 0;
    int skipped = 0;
    QList<OperationLine> lines;
    for (const PlannedRow &row : plan.planned) {
        const QJsonObject &values = row.values;
        QString productId = row.productId;
        if (row.action == "skip"_L1) {
            ++skipped;
            continue;
        }
        if (row.action == "create"_L1) {
            ProductFields fields;
            fields.name = values.value(u"name"_s).toString();
            fields.sku = values.value(u"sku"_s).toString();
            fields.description = values.value(u"description"_s).toString();
            fields.tags = values.value(u"tags"_s).toString();
            // A new card without a unit cell gets "pcs".
            fields.unit = values.value(u"unit"_s).toString(u"pcs"_s);
            fields.saleCents = values.value(u"sale_cents"_s).toInteger();
            fields.purchaseCents = values.value(u"purchase_cents"_s).toInteger();
            if (values.contains(u"category"_s))
                fields.categoryId = categoryOf(values.value(u"category"_s).toString());
            // New cards wait for the publication dialog before buyers see them.
            fields.listed = false;
            if (values.contains(u"barcode"_s))
                fields.codes = {values.value(u"barcode"_s).toString()};
            productId = insertProduct(m_db, objectId, fields, now);
            ++created;
        } else if (row.action == "update"_L1 && !row.fields.isEmpty()) {
            // The row's product was found in the catalogue when the plan was made, and the digest
            // check guards that. The card is read whole and only the planned fields are changed.
            ProductFields fields = *readProduct(m_db, objectId, productId);
            bool changed = false;
            bool codesChanged = false;
            // set marks a change only when the value differs. A row whose cells all equal the card
            // is neither written nor counted as updated.
            const auto set = [&changed](auto &field, const auto &value) {
                if (field != value) {
                    field = value;
                    changed = true;
                }
            };
            for (const QString &key : row.fields) {
                const QJsonValue value = values.value(key);
                if (key == "sku"_L1) set(fields.sku, value.toString());
                else if (key == "name"_L1) set(fields.name, value.toString());
                else if (key == "category"_L1) set(fields.categoryId, categoryOf(value.toString()));
                else if (key == "unit"_L1) set(fields.unit, value.toString());
                else if (key == "purchase_cents"_L1) set(fields.purchaseCents, value.toInteger());
                else if (key == "description"_L1) set(fields.description, value.toString());
                else if (key == "tags"_L1) set(fields.tags, value.toString());
                else if (key == "sale_cents"_L1) {
                    // A sale price chosen by hand is a manual price.
                    set(fields.saleCents, value.toInteger());
                    set(fields.pricingMode, u"manual"_s);
                } else if (key == "barcode"_L1 && !fields.codes.contains(value.toString())) {
                    // A code is added beside the product's others, never in their place.
                    fields.codes.append(value.toString());
                    // codesChanged tells updateProduct that the code list has to be written as
                    // well.
                    changed = codesChanged = true;
                }
            }
            if (changed) {
                updateProduct(m_db, productId, fields, codesChanged, now);
                ++updated;
            }
        }
        // Every stock line carries the product id, which for a new card is the id just inserted.
        if (row.movesStock)
            lines.append({productId, row.quantityMilli, row.unitCents});
    }

    // All stock lines belong to one operation, so received or shipped equals the number of lines
    // for that mode. Cards mode reports 0 for both.
    QJsonObject result{{u"applied"_s, true},
                       {u"created"_s, created},
                       {u"updated"_s, updated},
                       {u"skipped"_s, skipped},
                       {u"received"_s, mode == Mode::Receipt ? int(lines.size()) : 0},
                       {u"shipped"_s, mode == Mode::Shipment ? int(lines.size()) : 0}};
    if (!lines.isEmpty()) {
        // One operation for all lines, confirmed at once. It is written only when at least one row
        // moves stock.
        const QString operationId = insertOperation(m_db, objectId, modeText(mode), u"Импорт Excel"_s,
                                                    session.accountId, lines, now);
        confirmOperation(m_db, operationId, now);
        result.insert(u"operation_id"_s, operationId);
    }
    // The applied record, with the body hash and result, is committed in the same transaction as
    // the changes it describes.
    m_store.applied(session.id, hash, result, now);
    transaction.commit();
    return result;
}

} // namespace kovra::service::import
