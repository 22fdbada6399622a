/*
 * Parses typed percentages and serves an object's four pricing routes, each requiring
 * ManageSelling. Reading and saving settings go through pricing_store, and a save succeeds only
 * when the client's expected revision matches the stored one. Preview and apply both rebuild the
 * preview with pricingPreview. Apply writes only when the client's digest equals the live one, so
 * prices are set exactly as shown. Apply runs in one transaction that first replays any answer
 * stored for a repeated client key and finally stores its own answer under that key.
 */
#include "pricing/pricing_api.h"

#include "db/database.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/idempotency.h"
#include "http/json_fields.h"
#include "http/revision.h"
#include "pricing/price_formula.h"
#include "pricing/pricing_store.h"
#include "service_context.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Scope under which apply answers are stored and later looked up with the client's key.
constexpr auto kApplyScope = "pricing_apply"_L1;

// The rate must arrive as a JSON string, not a number; a missing, non-string, malformed or
// over-limit value is refused with 400 invalidPercentage.
qint64 percentField(const QJsonObject &body, QLatin1StringView key, qint64 maxBps)
{
    const QJsonValue value = body.value(key);
    if (!value.isString())
        fail(400, Errors::invalidPercentage);
    const std::optional<qint64> bps = percentToBps(value.toString(), maxBps);
    if (!bps)
        fail(400, Errors::invalidPercentage);
    return *bps;
}

// Names and the like hold no control or format characters.
bool plainText(const QString &text)
{
    // One control (Cc) or format (Cf) character, such as a tab or a zero-width joiner, refuses the
    // whole text.
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

} // namespace

// Only ASCII digits and a single point or comma are accepted, so signs, exponents and inner spaces
// all give nothing.
std::optional<qint64> percentToBps(const QString &typed, qint64 maxBps)
{
    const QString text = typed.trimmed();
    qsizetype separator = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'.' || c == u',') {
            // A second separator, as in "1.2.3" or "1,2.3", gives nothing.
            if (separator >= 0)
                return std::nullopt;
            separator = i;
        } else if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    const QString whole = separator < 0 ? text : text.left(separator);
    const QString fraction = separator < 0 ? QString() : text.mid(separator + 1);
    // A whole part is required and any fraction must have one or two digits: ".5", "12." and
    // "1.234" all give nothing.
    if (whole.isEmpty() || (separator >= 0 && (fraction.isEmpty() || fraction.size() > 2)))
        return std::nullopt;
    // Leading zeros aside, more digits than the largest rate has cannot be
    // within the limit (and could not be counted in 64 bits either).
    qsizetype first = 0;
    // Leading zeros are skipped but the last digit is kept, so "000" counts as "0" and "007" as
    // "7".
    while (first < whole.size() - 1 && whole.at(first) == u'0')
        ++first;
    // At most 9 significant digits: 999,999,999 × 100 + 99 fits in 64 bits, and the exact limit is
    // checked below.
    if (whole.size() - first > 9)
        return std::nullopt;
    // The fraction is padded to two digits: "12,5" gives 1200 + 50 = 1250, "12.05" gives 1205 and
    // "12" gives 1200.
    const qint64 bps = whole.mid(first).toLongLong() * 100 + (fraction + u"00"_s).left(2).toLongLong();
    // The limit is inclusive: with the tax limit of 10000, "100" is accepted and "100.01" is not.
    if (bps > maxBps)
        return std::nullopt;
    return bps;
}

// m_db refers to the context's database, so every route uses that one connection.
PricingApi::PricingApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void PricingApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    // The {object} part of each path is what request.objectId() returns in the handlers.
    router.add({Method::Get, u"business/objects/{object}/pricing"_s, ManageSelling}, this, &PricingApi::settings);
    router.add({Method::Post, u"business/objects/{object}/pricing"_s, ManageSelling}, this, &PricingApi::saveSettings);
    router.add({Method::Get, u"business/objects/{object}/pricing/preview"_s, ManageSelling}, this, &PricingApi::preview);
    router.add({Method::Post, u"business/objects/{object}/pricing/apply"_s, ManageSelling}, this, &PricingApi::apply);
}

QCoro::Task<ApiReply> PricingApi::settings(RequestContext request)
{
    // An object that never saved rules is answered with the defaults: configured false and
    // revision 0.
    co_return ApiReply{200, QJsonObject{{u"settings"_s, settingsRecord(readPricingSettings(m_db, request.objectId()))}}};
}

QCoro::Task<ApiReply> PricingApi::saveSettings(RequestContext request)
{
    const QString objectId = request.objectId();
    const QJsonObject &body = request.body;
    PricingSettings typed;
    // When optionalBool gives nothing for "enabled", the request is refused before the rates are
    // read.
    const std::optional<bool> enabled = optionalBool(body, "enabled"_L1);
    if (!enabled)
        fail(400, Errors::invalidRequest);
    typed.enabled = *enabled;
    // Both rates and the name are validated before the database is touched.
    typed.markupBps = percentField(body, "markup_percent"_L1, kMaxMarkupBps);
    typed.taxBps = percentField(body, "tax_percent"_L1, kMaxTaxBps);
    // The name is shown as typed, spaces around it aside.
    typed.taxName = requiredText(body, "tax_name"_L1, Errors::invalidText).trimmed();
    // Length is counted in code points against kMaxTaxName (80), so a character outside the BMP
    // counts once.
    if (codePointCount(typed.taxName) > kMaxTaxName || !plainText(typed.taxName))
        fail(400, Errors::invalidText);

    // The revision check and the write happen inside one transaction, so the check applies to the
    // write that follows it.
    Transaction transaction(m_db);
    const PricingSettings current = readPricingSettings(m_db, objectId);
    // Saved from rules someone else has changed since: refused, so that
    // nobody overwrites rates they have not seen.
    if (revisionText(body.value("expected_revision"_L1)) != QString::number(current.revision))
        fail(409, Errors::pricingChanged);
    // For example, with stored revision 3 the client must send "3"; the save stores 4, and a
    // second client still holding "3" gets 409. A never-saved object expects "0" and is inserted
    // with revision 1.
    const PricingSettings saved = savePricingSettings(m_db, objectId, typed, request.caller.accountId, m_context.now());
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"settings"_s, settingsRecord(saved)}}};
}

QCoro::Task<ApiReply> PricingApi::preview(RequestContext request)
{
    const QString objectId = request.objectId();
    const PricingSettings settings = readPricingSettings(m_db, objectId);
    // A disabled object gets 409 even when its rules are configured.
    if (!settings.enabled)
        fail(409, Errors::pricingNotEnabled);
    co_return ApiReply{200, previewRecord(pricingPreview(m_db, objectId, settings))};
}

QCoro::Task<ApiReply> PricingApi::apply(RequestContext request)
{
    const QString objectId = request.objectId();
    const QJsonObject &body = request.body;
    const IdempotencyKey clientKey = IdempotencyKey::read(body);

    Transaction transaction(m_db);
    // A repeat of an apply that was answered before (the answer was lost on
    // the way) gets that answer, although the prices it set have made its
    // preview stale since.
    if (const std::optional<QJsonObject> earlier = storedAnswer(m_db, objectId, kApplyScope, clientKey))
        co_return ApiReply{200, *earlier};

    // The selection must be a non-empty array of non-empty strings; one duplicate refuses the
    // whole request.
    const QJsonValue idsValue = body.value("product_ids"_L1);
    if (!idsValue.isArray() || idsValue.toArray().isEmpty())
        fail(400, Errors::invalidPricingSelection);
    QStringList chosen;
    QSet<QString> seen;
    for (const QJsonValue &item : idsValue.toArray()) {
        if (!item.isString() || item.toString().isEmpty() || seen.contains(item.toString()))
            fail(400, Errors::invalidPricingSelection);
        seen.insert(item.toString());
        chosen.append(item.toString());
    }
    // When "convert_to_auto" is absent it counts as false.
    const bool convertToAuto = optionalBool(body, "convert_to_auto"_L1).value_or(false);
    // The digest ties this apply to the preview the client was shown.
    const QString digest = requiredText(body, "preview_digest"_L1);

    const PricingSettings settings = readPricingSettings(m_db, objectId);
    if (!settings.enabled)
        fail(409, Errors::pricingNotEnabled);
    // The preview is rebuilt inside the transaction from the current rules; any change in
    // revision, rates or rows changes the digest and gives 409 stale.
    const PricingPreview live = pricingPreview(m_db, objectId, settings);
    if (digest != live.digest)
        fail(409, Errors::pricingPreviewStale);
    // These pointers into live.rows stay valid because live is not modified after this point.
    QHash<QString, const PricedRow *> rows;
    for (const PricedRow &row : live.rows)
        rows.insert(row.id, &row);
    // Only products of the preview: ones of other objects, inactive ones and
    // ones without a computable price are not a choice.
    for (const QString &id : chosen) {
        // QHash::value gives nullptr for ids that are not rows of the preview.
        const PricedRow *row = rows.value(id);
        if (!row)
            fail(400, Errors::invalidPricingSelection);
        // All checks finish before any write, so a single manual product without convert_to_auto
        // refuses the whole apply and changes nothing.
        if (row->mode != "auto"_L1 && !convertToAuto)
            fail(409, Errors::manualPriceRequiresConfirmation);
    }
    const qint64 now = m_context.now();
    // Every chosen product gets the preview's new price and auto mode, even when its price is
    // unchanged; "applied" counts them all.
    for (const QString &id : chosen) {
        m_db.run(u"UPDATE products SET sale_cents = ?, pricing_mode = 'auto', updated_at = ? WHERE id = ?"_s,
                 {rows.value(id)->newCents, now, id});
    }
    const QJsonObject answer{{u"applied"_s, qint64(chosen.size())}};
    // The answer is stored in the same transaction as the price writes, so a later replay sees
    // either both or neither.
    storeAnswer(m_db, objectId, kApplyScope, clientKey, answer, now);
    transaction.commit();
    co_return ApiReply{200, answer};
}

} // namespace kovra::service
