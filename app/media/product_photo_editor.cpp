/*
 * Backs a page that replaces or removes a product's main photo. runChoose fills m_newPhoto through
 * the pick, and removePhoto marks the photo for removal. runSave uploads new bytes, waits in
 * uploadPrepared until the service has prepared them, then sends the media id (or null) together
 * with the photo id seen on opening. finish records the answer once and emits finished, which
 * openProductPhotoEditor awaits after pushing the page. ScreenGuard and m_closed checks after each
 * await keep a page that was left from being changed.
 */
#include "media/product_photo_editor.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

#include <QUrl>
#include <QPointer>
#include <qcoro/qcorotimer.h>

namespace kovra {

namespace {

const QString kPreparing = QStringLiteral("Загрузка и подготовка фото…");
const QString kPreparationFailed =
    QStringLiteral("Не удалось подготовить фото. Старое фото сохранено; выберите другое или повторите.");
const QString kPreparationLate = QStringLiteral("Подготовка затянулась. Старое фото сохранено. Повторите позже.");

QString textOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString statusOf(const QVariantMap &asset)
{
    return textOf(asset, QStringLiteral("status"));
}

}

ProductPhotoEditor::ProductPhotoEditor(OrderApi *api, QVariantMap product, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_product(std::move(product)), m_options(std::move(options))
{
}

ProductPhotoEditor::~ProductPhotoEditor() = default;

QString ProductPhotoEditor::productName() const
{
    return textOf(m_product, QStringLiteral("name"));
}

bool ProductPhotoEditor::canRemove() const
{
    return !textOf(m_product, QStringLiteral("photo_id")).isEmpty();
}

void ProductPhotoEditor::removePhoto()
{
    // A product without a photo_id has nothing to remove. Removal and a new photo exclude each
    // other.
    if (m_saving || !canRemove())
        return;
    m_remove = true;
    m_newPhoto.reset();
    m_newPreview = QImage();
    Q_EMIT changed();
}

QCoro::Task<void> ProductPhotoEditor::runChoose()
{
    // m_picking stops a second dialog from opening while one is already up.
    if (m_saving || m_picking || m_closed || !m_options.pick)
        co_return;
    const ScreenGuard guard(this);
    m_picking = true;
    PickOutcome picked = co_await pickPhotoFor(this, m_options.pick, PhotoShape{});
    // When the page was destroyed during the dialog, nothing on it is touched, not even the
    // picking flag.
    if (picked.gone || !guard.alive())
        co_return;
    m_picking = false;
    if (m_closed)
        co_return;
    if (!picked.failure.isEmpty()) {
        m_error = picked.failure;
        Q_EMIT changed();
        co_return;
    }
    if (!picked.bytes)
        co_return;
    m_newPhoto = std::move(picked.bytes);
    // The preview is decoded from the same bytes that will be uploaded. Bytes that cannot be
    // decoded give a null preview without an error.
    m_newPreview = QImage::fromData(*m_newPhoto);
    m_remove = false;
    m_error.clear();
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> ProductPhotoEditor::uploadPrepared(QByteArray bytes)
{
    const ScreenGuard guard(this);
    auto shown = [this, guard] { return guard.alive() && !m_closed; };
    // Values needed after a suspension are copied into locals first. After the upload, only locals
    // are read until shown() confirms the page is still there.
    OrderApi *api = m_api;
    const std::chrono::milliseconds interval = m_options.pollInterval;
    const int attempts = m_options.pollAttempts;
    QVariantMap asset = co_await api->uploadMedia(textOf(m_product, QStringLiteral("object_id")), QStringLiteral("photo"),
                                                  std::move(bytes), textOf(m_product, QStringLiteral("id")));
    const QString assetId = textOf(asset, QStringLiteral("id"));
    // The upload's own answer is judged first, so an asset that is already ready needs no poll.
    // Example: with pollAttempts 3 and an asset still pending, at most three pauses and three
    // requests follow, and the status is judged once more after the loop.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString status = statusOf(asset);
        if (status == QLatin1String("ready"))
            break;
        if (!shown())
            co_return std::nullopt;
        // A failed asset is thrown only while the page is shown; a page that was left just gets
        // none.
        if (status == QLatin1String("failed"))
            throw OrderApiException(kPreparationFailed);
        co_await QCoro::sleepFor(interval);
        if (!shown())
            co_return std::nullopt;
        const QVariantMap answer = co_await api->request(QStringLiteral("media/assets/") + QString::fromLatin1(QUrl::toPercentEncoding(assetId)));
        asset = answer.value(QStringLiteral("asset")).toMap();
    }
    const QString status = statusOf(asset);
    if (status == QLatin1String("failed"))
        throw OrderApiException(kPreparationFailed);
    if (status != QLatin1String("ready"))
        throw OrderApiException(kPreparationLate);
    co_return assetId;
}

QCoro::Task<void> ProductPhotoEditor::runSave()
{
    if (m_saving || m_closed || !canSave())
        co_return;
    const ScreenGuard guard(this);
    auto shown = [this, guard] { return guard.alive() && !m_closed; };
    m_saving = true;
    m_error.clear();
    m_status = kPreparing;
    Q_EMIT changed();

    OrderApi *api = m_api;
    const QString productId = textOf(m_product, QStringLiteral("id"));
    // The photo as it was when the editor opened: a change made elsewhere
    // since then is refused by the service instead of being overwritten.
    const QVariant expected = m_product.value(QStringLiteral("photo_id"));
    // The choice is copied into locals, so the save never reads these members across a suspension.
    const bool remove = m_remove;
    const std::optional<QByteArray> bytes = m_newPhoto;
    QString failure;
    try {
        QVariant mediaId; // null deletes the photo
        if (!remove && bytes) {
            const std::optional<QString> prepared = co_await uploadPrepared(*bytes);
            if (!prepared)
                co_return; // the page was left during the wait: nothing is attached
            mediaId = *prepared;
        }
        if (!shown())
            co_return;
        QVariantMap body;
        // mediaId stays invalid when removing and is then sent as an explicit null. A product that
        // had no photo likewise sends expected_photo_id as null.
        body.insert(QStringLiteral("media_id"), mediaId.isValid() ? mediaId : QVariant::fromValue(nullptr));
        body.insert(QStringLiteral("expected_photo_id"),
                    expected.isValid() && !expected.isNull() ? expected : QVariant::fromValue(nullptr));
        const QVariantMap answer =
            co_await api->request(QStringLiteral("feed/products/") + productId + QStringLiteral("/photo"), body);
        if (!shown())
            co_return;
        // finish emits changed itself, so the success path needs no emission of its own.
        m_saving = false;
        m_status.clear();
        finish(answer.value(QStringLiteral("product")).toMap());
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    // A failure on a page that was already left is dropped; otherwise saving ends and the message
    // is shown.
    if (!shown())
        co_return;
    m_saving = false;
    m_status.clear();
    m_error = failure;
    Q_EMIT changed();
}

void ProductPhotoEditor::finish(std::optional<QVariantMap> product)
{
    // Only the first call counts, so a finished save and the stack closing the page cannot both
    // set the result.
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(product);
    Q_EMIT changed();
    Q_EMIT finished();
}

QCoro::Task<std::optional<QVariantMap>> openProductPhotoEditor(OrderApi *api, QVariantMap product,
                                                                ProductPhotoEditor::Options options)
{
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    // A pick passed in the options is kept; otherwise the real cropping pick is bound to this
    // page.
    const bool ownPick = !options.pick;
    auto *page = new ProductPhotoEditor(api, std::move(product), options);
    const QPointer<ProductPhotoEditor> guard(page);
    if (ownPick) {
        // The real cropping dialog, on the same stack; it answers none once
        // the page is gone.
        MediaContext context;
        context.navigation = navigation;
        page->setPick(croppedPhotoPick(context, page));
    }
    // Closed by the stack (the window went away): the same as leaving.
    QObject::connect(navigation, &Navigation::closed, page, [page](QObject *state) {
        // closed is emitted for every state on the stack, so only this page's own closing finishes
        // it.
        if (state == page)
            page->finish(std::nullopt);
    });
    navigation->push(page, Navigation::Kind::Page);
    auto finished = signalOrGone(page, &ProductPhotoEditor::finished);
    co_await finished;
    std::optional<QVariantMap> result;
    // When the page was destroyed before finishing, the result stays none and nothing is closed.
    if (guard) {
        result = page->result();
        navigation->close(page);
        page->deleteLater();
    }
    co_return result;
}

}
