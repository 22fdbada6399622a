/*
 * Drives the dialog that creates or edits a feed post for an object. ComposePost holds the
 * caption, tags, service text, linked product and an ordered list of media drafts, and compares
 * them with the values it started from to tell whether anything changed. Photos, videos and a
 * video cover are picked through the context's pickers or the platform defaults. Questions to the
 * user are awaited and resume on answer(). Saving uploads new files, waits for prepared assets in
 * an edit, posts the body and closes with the saved record. showComposer pushes the dialog, waits
 * for finished and deletes it.
 */
#include "feed/compose_post.h"

#include "feed/post_fields.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/order_api_exception.h"
#include "core/screen_guard.h"

#include <QBuffer>
#include <QImageReader>

namespace kovra {

using feed::isMap;
using feed::isTrue;
using feed::mapOf;
using feed::mapsOf;
using feed::textOf;

namespace {

const QString kPhoto = QStringLiteral("photo");
const QString kVideo = QStringLiteral("video");

// A small upright picture of encoded bytes, fitted into `box`, for a tile.
QImage thumbnailOf(const QByteArray &bytes, QSize box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Only pictures larger than the box are scaled: a 4000×3000 photo fitted into 180×180 is read
    // at 180×135, while a 100×80 one stays as it is. Bytes that cannot be decoded give a null
    // image.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}

// Cuts `text` at `limit` characters without splitting a character that
// takes two UTF-16 units.
QString limited(const QString &text, int limit)
{
    // A text of at most limit characters comes back unchanged. Otherwise a cut that ends on a high
    // surrogate drops it, so the result can be limit − 1 units long.
    if (text.size() <= limit)
        return text;
    QString cut = text.left(limit);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

std::optional<qint64> revisionOf(const QVariantMap &post)
{
    const QVariant value = post.value(QStringLiteral("updated_at"));
    // Only a number is taken as the revision. A value isPresent rejects, a string or a bool gives
    // none, so an edit of such a post is sent without expected_updated_at. A fractional number is
    // truncated, so 1700.9 becomes 1700.
    if (!feed::isPresent(value) || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return qint64(number);
}

QVariant textOrNull(const QString &text)
{
    // An empty text becomes an explicit null, so the service is told to clear the product or cover
    // rather than being sent an empty id.
    return text.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(text);
}

Navigation *stackOf(const FeedContext &context)
{
    return context.navigation ? context.navigation : Navigation::instance();
}

}

QString MediaDraft::id() const
{
    // A draft picked here is named by the id its upload returned, which stays empty until
    // saveSteps uploads it. An attached file is named by its asset's id.
    return isNew() ? uploadedId : textOf(asset, QStringLiteral("id"));
}

ComposePost::ComposePost(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products,
                         std::optional<QVariantMap> post, bool mediaEditable, QObject *parent)
    : QObject(parent),
      m_context(std::move(context)),
      m_api(api),
      m_object(std::move(object)),
      m_products(mapsOf(products)),
      m_post(std::move(post)),
      m_mediaEditable(mediaEditable)
{
    // Each attached item counts as a video only when its purpose is video, and as a photo
    // otherwise. A product id is kept only when it is not empty.
    if (m_post) {
        m_caption = textOf(*m_post, QStringLiteral("caption"));
        m_tags = textOf(*m_post, QStringLiteral("tags"));
        m_service = textOf(*m_post, QStringLiteral("service"));
        m_revision = revisionOf(*m_post);
        for (const QVariantMap &item : mapsOf(m_post->value(QStringLiteral("media")))) {
            MediaDraft draft;
            draft.asset = item;
            draft.purpose = textOf(item, QStringLiteral("purpose")) == kVideo ? kVideo : kPhoto;
            m_drafts.append(draft);
        }
        const QString linked = textOf(mapOf(*m_post, QStringLiteral("product")), QStringLiteral("id"));
        if (!linked.isEmpty())
            m_productId = linked;
    }
    // The originals are copied after the post is read, so dirty() starts false for both a new post
    // and an edit.
    m_originalCaption = m_caption;
    m_originalTags = m_tags;
    m_originalService = m_service;
    m_originalProductId = m_productId;
}

ComposePost::~ComposePost() = default;

QString ComposePost::title() const
{
    return (editing() ? QStringLiteral("Правка") : QStringLiteral("Публикация")) + QStringLiteral(" · ")
        + textOf(m_object, QStringLiteral("name"));
}

QString ComposePost::saveLabel() const
{
    return editing() ? QStringLiteral("Сохранить") : QStringLiteral("Опубликовать");
}

void ComposePost::setCaption(const QString &caption)
{
    // Each text setter cuts to its limit first and emits changed only when the kept text differs,
    // so typing past the limit sends no signal.
    const QString kept = limited(caption, kCaptionLimit);
    if (kept == m_caption)
        return;
    m_caption = kept;
    Q_EMIT changed();
}

void ComposePost::setTags(const QString &tags)
{
    const QString kept = limited(tags, kLineLimit);
    if (kept == m_tags)
        return;
    m_tags = kept;
    Q_EMIT changed();
}

void ComposePost::setService(const QString &service)
{
    const QString kept = limited(service, kLineLimit);
    if (kept == m_service)
        return;
    m_service = kept;
    Q_EMIT changed();
}

QVariantList ComposePost::tiles() const
{
    QVariantList tiles;
    // Labels number tiles from 1. A new draft has an empty path and is drawn through thumbnail(i).
    // Moving earlier is offered from the second tile on, which matches the index check in
    // moveEarlier.
    for (qsizetype i = 0; i < m_drafts.size(); ++i) {
        const MediaDraft &draft = m_drafts.at(i);
        const bool video = draft.purpose == kVideo;
        QVariantMap tile;
        tile.insert(QStringLiteral("label"),
                    QString::number(i + 1) + QStringLiteral(". ") + (video ? QStringLiteral("Видео") : QStringLiteral("Фото")));
        tile.insert(QStringLiteral("purpose"), draft.purpose);
        tile.insert(QStringLiteral("isNew"), draft.isNew());
        // An attached video shows its still picture; an attached photo has
        // none of its own and shows itself.
        QString path;
        if (!draft.isNew()) {
            path = textOf(draft.asset, QStringLiteral("poster_url"));
            if (path.isEmpty() && !video)
                path = textOf(draft.asset, QStringLiteral("url"));
        }
        tile.insert(QStringLiteral("path"), path);
        tile.insert(QStringLiteral("canMoveEarlier"), mediaInputsEnabled() && i > 0);
        tile.insert(QStringLiteral("canRemove"), mediaInputsEnabled());
        tiles.append(tile);
    }
    return tiles;
}

QImage ComposePost::thumbnail(int index) const
{
    // An index outside the drafts gives a null image. A new video draft has none either, since
    // runPick makes thumbnails only for photos.
    return index >= 0 && index < m_drafts.size() ? m_drafts.at(index).thumbnail : QImage();
}

bool ComposePost::canPickPhoto() const
{
    // Only photos are capped at kMaxDrafts. Adding a video to a list that is not empty either
    // replaces the list or adds nothing.
    return mediaInputsEnabled() && m_drafts.size() < kMaxDrafts;
}

bool ComposePost::canPickVideo() const
{
    return mediaInputsEnabled();
}

bool ComposePost::showsCoverButton() const
{
    return m_mediaEditable && firstIsVideo();
}

bool ComposePost::firstIsVideo() const
{
    return !m_drafts.isEmpty() && m_drafts.first().purpose == kVideo;
}

QStringList ComposePost::productEntries() const
{
    // These entries line up with entryIds. First comes the no-product entry, then an entry for the
    // current link when the original product is not among the loaded ones, then one per product.
    // For example, original p9 with products p1 and p2 gives ids [none, p9, p1, p2].
    QStringList entries{QStringLiteral("Без товара")};
    bool listed = false;
    for (const QVariantMap &product : m_products)
        listed = listed || (m_originalProductId && textOf(product, QStringLiteral("id")) == *m_originalProductId);
    if (m_originalProductId && !listed)
        entries << QStringLiteral("Текущая связь с товаром");
    for (const QVariantMap &product : m_products)
        entries << textOf(product, QStringLiteral("name"));
    return entries;
}

namespace {

// The product ids behind the entries, in the same order (none for "Без товара").
QList<std::optional<QString>> entryIds(const QList<QVariantMap> &products, const std::optional<QString> &original)
{
    // A product without an id maps to an empty string, not to none.
    QList<std::optional<QString>> ids{std::nullopt};
    bool listed = false;
    for (const QVariantMap &product : products)
        listed = listed || (original && textOf(product, QStringLiteral("id")) == *original);
    if (original && !listed)
        ids << original;
    for (const QVariantMap &product : products)
        ids << textOf(product, QStringLiteral("id"));
    return ids;
}

}

int ComposePost::productIndex() const
{
    const QList<std::optional<QString>> ids = entryIds(m_products, m_originalProductId);
    // A product id not among the entries shows the first entry. With no link, nullopt matches the
    // first id, which also gives 0.
    const qsizetype found = ids.indexOf(m_productId);
    return found < 0 ? 0 : int(found);
}

void ComposePost::chooseProduct(int index)
{
    const QList<std::optional<QString>> ids = entryIds(m_products, m_originalProductId);
    // Choosing the entry already selected changes nothing. Any other choice leaves
    // m_productChanged true, even after going back to the original, so that product is still sent
    // on save.
    if (m_saving || m_finished || index < 0 || index >= ids.size() || ids.at(index) == m_productId)
        return;
    m_productId = ids.at(index);
    m_productChanged = true;
    Q_EMIT changed();
}

bool ComposePost::dirty() const
{
    // Texts are compared with their originals, but media, cover and product use flags that are set
    // on any change. So a reorder undone by hand still counts as a change.
    return m_mediaChanged || m_coverChanged || m_productChanged || m_caption != m_originalCaption
        || m_tags != m_originalTags || m_service != m_originalService;
}

bool ComposePost::canSave() const
{
    // A new post can be saved once it has one file, while an edit also needs a change.
    return !m_saving && !m_drafts.isEmpty() && (!editing() || dirty()) && !m_closing && !m_finished;
}

void ComposePost::setBusy(bool busy)
{
    m_saving = busy;
    // Leaving the busy state clears the status and the progress flag, so progressText shows its
    // default text the next time.
    if (!busy) {
        m_status.clear();
        m_showsProgress = false;
    }
    Q_EMIT changed();
}

void ComposePost::setError(const QString &error)
{
    m_error = error;
    Q_EMIT changed();
}

void ComposePost::setStatus(const QString &status)
{
    m_status = status;
    Q_EMIT changed();
}

QString ComposePost::progressText() const
{
    return m_status.isEmpty() ? QStringLiteral("Сохраняем…") : m_status;
}

void ComposePost::moveEarlier(int index)
{
    // Swaps the item with the one before it, so index 2 becomes 1. Index 0 or an index out of
    // range does nothing.
    if (!mediaInputsEnabled() || index <= 0 || index >= m_drafts.size())
        return;
    m_drafts.swapItemsAt(index - 1, index);
    m_mediaChanged = true;
    Q_EMIT changed();
}

void ComposePost::removeDraft(int index)
{
    if (!mediaInputsEnabled() || index < 0 || index >= m_drafts.size())
        return;
    const bool video = m_drafts.at(index).purpose == kVideo;
    m_drafts.removeAt(index);
    m_mediaChanged = true;
    // The cover belongs to the video: it never goes out with photos.
    if (video)
        forgetCover();
    Q_EMIT changed();
}

void ComposePost::forgetCover()
{
    // Marking the cover as changed makes the next save of an edit send cover_id, as null unless a
    // video is first.
    m_coverBytes.reset();
    m_coverThumbnail = QImage();
    m_coverId.clear();
    m_coverChanged = true;
}

PhotoPick ComposePost::photoPick()
{
    // A picker from the context takes precedence. Otherwise a cropping picker is built on the
    // context's navigation.
    if (m_context.photoPick)
        return m_context.photoPick;
    MediaContext media;
    media.navigation = stackOf(m_context);
    return croppedPhotoPick(media, this);
}

QCoro::Task<std::optional<QByteArray>> ComposePost::pickVideoBytes()
{
    // An injected video picker takes precedence over the platform chooser. An empty result means
    // nothing was picked, which runPick ignores.
    if (m_context.videoPick) {
        VideoPick pick = m_context.videoPick;
        QCoro::Task<std::optional<QByteArray>> picking = pick();
        std::optional<QByteArray> bytes = co_await std::move(picking);
        co_return bytes;
    }
    MediaContext media;
    media.navigation = stackOf(m_context);
    std::optional<QByteArray> bytes = co_await chooseVideoBytes(media, this);
    co_return bytes;
}

QCoro::Task<void> ComposePost::runPick(QString purpose)
{
    const bool video = purpose == kVideo;
    // These checks run before a picker opens and again after it returns, because the dialog may
    // have closed or finished in between.
    if (m_finished || m_closing || !(video ? canPickVideo() : canPickPhoto()))
        co_return;
    std::function<QCoro::Task<void>()> action = [this, video]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        std::optional<QByteArray> bytes;
        if (video) {
            bytes = co_await pickVideoBytes();
        } else {
            PhotoPick pick = photoPick();
            QCoro::Task<std::optional<QByteArray>> picking = pick(PhotoShape{});
            bytes = co_await std::move(picking);
        }
        if (!guard.alive() || !bytes || m_finished || m_closing)
            co_return;
        // Adding a video to a list that is not empty, or anything to a list that starts with a
        // video, asks ReplaceMedia. Accepting clears every draft and the cover, and declining adds
        // nothing. A video therefore stands alone, while photos pile up.
        if (!m_drafts.isEmpty() && (video || firstIsVideo())) {
            const bool replace = co_await ask(ReplaceMedia);
            if (!guard.alive() || !replace || m_finished || m_closing)
                co_return;
            m_drafts.clear();
            forgetCover();
        }
        MediaDraft draft;
        draft.bytes = std::move(bytes);
        draft.purpose = video ? kVideo : kPhoto;
        if (!video)
            draft.thumbnail = thumbnailOf(*draft.bytes, QSize(180, 180));
        m_drafts.append(std::move(draft));
        m_mediaChanged = true;
        Q_EMIT changed();
    };
    co_await runAction(this, *this, action, messages::genericFailure);
}

QCoro::Task<void> ComposePost::runPickCover()
{
    if (!showsCoverButton() || m_saving || m_pickingCover || m_finished || m_closing)
        co_return;
    const ScreenGuard guard(this);
    // The flag keeps a second tap from opening another cover picker while the first is open.
    m_pickingCover = true;
    PhotoShape shape;
    shape.cover = true;
    PickOutcome picked = co_await pickPhotoFor(this, photoPick(), shape);
    if (picked.gone || !guard.alive())
        co_return;
    m_pickingCover = false;
    if (!picked.failure.isEmpty()) {
        setError(picked.failure);
        co_return;
    }
    // The video may have gone while the cover was framed.
    if (!picked.bytes || m_finished || !firstIsVideo())
        co_return;
    // The cover thumbnail fits a 320×180 box. A new cover clears m_coverId so that saveSteps
    // uploads it.
    m_coverThumbnail = thumbnailOf(*picked.bytes, QSize(320, 180));
    m_coverBytes = std::move(picked.bytes);
    m_coverId.clear();
    m_coverChanged = true;
    Q_EMIT changed();
}

QCoro::Task<bool> ComposePost::ask(Question question)
{
    const ScreenGuard guard(this);
    // m_accepted is reset first, so a question that ends without an answer reads as declined. If
    // the composer is destroyed first, the result is false.
    m_question = question;
    m_accepted = false;
    Q_EMIT changed();
    auto answered = signalOrGone(this, &ComposePost::questionAnswered);
    const bool came = co_await answered;
    if (!came || !guard.alive())
        co_return false;
    co_return m_accepted;
}

void ComposePost::answer(bool accepted)
{
    // Without an open question this call is ignored, so abandon() can call it every time.
    // m_accepted is written before the signal, so the waiting ask reads the answer.
    if (m_question == NoQuestion)
        return;
    m_question = NoQuestion;
    m_accepted = accepted;
    Q_EMIT changed();
    Q_EMIT questionAnswered();
}

QCoro::Task<void> ComposePost::runSave()
{
    if (!canSave())
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() { return saveSteps(); };
    co_await runAction(this, *this, action, messages::genericFailure);
}

QCoro::Task<void> ComposePost::saveSteps()
{
    const ScreenGuard guard(this);
    OrderApi *api = m_api.data();
    if (!api)
        throw OrderApiException(messages::genericFailure);
    m_showsProgress = true;
    const QString objectId = textOf(m_object, QStringLiteral("id"));
    const AssetWait wait = m_context.assetWait.value_or(AssetWait{});
    const int count = int(m_drafts.size());

    QStringList mediaIds;
    for (int i = 0; i < count; ++i) {
        // Each draft without an id is uploaded and keeps the returned id in uploadedId, so a save
        // that fails partway and is retried skips the files already uploaded. For the second of
        // three files the status reads 2 / 3.
        if (m_drafts.at(i).id().isEmpty()) {
            setStatus(QStringLiteral("Загрузка %1 / %2").arg(i + 1).arg(count));
            const QVariantMap asset =
                co_await api->uploadMedia(objectId, m_drafts.at(i).purpose, m_drafts.at(i).bytes.value_or(QByteArray()));
            if (!guard.alive())
                co_return;
            const QString uploaded = textOf(asset, QStringLiteral("id"));
            if (uploaded.isEmpty())
                throw OrderApiException(messages::uploadIncomplete);
            m_drafts[i].uploadedId = uploaded;
        }
        const QString id = m_drafts.at(i).id();
        mediaIds << id;
        // An edit replaces the published files only with prepared ones; a new
        // post is published by the service once its files are prepared.
        if (editing() && m_drafts.at(i).isNew()) {
            setStatus(QStringLiteral("Проверка и подготовка файла ") + QString::number(i + 1)
                      + QStringLiteral("… Прежняя публикация сохранена."));
            const QVariantMap ready = co_await waitAsset(api, id, wait);
            if (!guard.alive())
                co_return;
        }
    }

    // The cover is uploaded only when the first file is a video, a cover was picked and it has no
    // id yet. Like the media, a retried save reuses the id.
    if (firstIsVideo() && m_coverBytes && m_coverId.isEmpty()) {
        setStatus(QString());
        const QVariantMap asset = co_await api->uploadMedia(objectId, QStringLiteral("cover"), *m_coverBytes);
        if (!guard.alive())
            co_return;
        const QString uploaded = textOf(asset, QStringLiteral("id"));
        if (uploaded.isEmpty())
            throw OrderApiException(messages::uploadIncomplete);
        m_coverId = uploaded;
    }
    // m_coverId is set only by an upload in this dialog, so an edit waits just for a newly
    // uploaded cover. A new post does not wait.
    if (editing() && firstIsVideo() && !m_coverId.isEmpty()) {
        setStatus(QStringLiteral("Подготовка обложки…"));
        const QVariantMap ready = co_await waitAsset(api, m_coverId, wait);
        if (!guard.alive())
            co_return;
    }

    setStatus(QString());
    const QVariantMap body = saveBody(mediaIds);
    // An edit posts to the post's own path, and a new post to the object's posts path.
    const QString path = editing() ? QStringLiteral("feed/posts/") + textOf(*m_post, QStringLiteral("id"))
                                   : QStringLiteral("feed/objects/") + objectId + QStringLiteral("/posts");
    const QVariantMap response = co_await api->request(path, body);
    if (!guard.alive())
        co_return;
    const QVariantMap record = co_await savedRecord(response, body);
    if (!guard.alive())
        co_return;
    if (editing()) {
        // Every card that shows the post takes the saved values.
        api->socialState()->record(QStringLiteral("feed/posts/") + textOf(*m_post, QStringLiteral("id")), body,
                                   QVariantMap{{QStringLiteral("post"), record}});
    }
    // When the service returns no record for a new post, the dialog still closes with created set
    // to true, so the caller can tell a success from a cancel, which is nullopt.
    if (record.isEmpty())
        closeWith(QVariantMap{{QStringLiteral("created"), true}});
    else
        closeWith(record);
}

QVariantMap ComposePost::saveBody(const QStringList &mediaIds) const
{
    // Texts are always sent. A new post sends product, media and cover in full, while an edit
    // sends each only when its flag is set. An edit of only the caption sends the three texts and,
    // when known, expected_updated_at.
    const bool created = !editing();
    QVariantMap body;
    body.insert(QStringLiteral("caption"), m_caption);
    body.insert(QStringLiteral("tags"), m_tags);
    body.insert(QStringLiteral("service"), m_service);
    if (created || m_productChanged)
        body.insert(QStringLiteral("product_id"), textOrNull(m_productId.value_or(QString())));
    if (created || m_mediaChanged)
        body.insert(QStringLiteral("media_ids"), mediaIds);
    if (created || m_coverChanged)
        body.insert(QStringLiteral("cover_id"), textOrNull(firstIsVideo() ? m_coverId : QString()));
    if (!created && m_revision)
        body.insert(QStringLiteral("expected_updated_at"), *m_revision);
    return body;
}

QCoro::Task<QVariantMap> ComposePost::savedRecord(QVariantMap response, QVariantMap body)
{
    // The record in the response comes first, and a new post without one gives an empty map. An
    // edit reads the post's public record next. If that fails or is empty, the original post with
    // the three sent texts copied in is used.
    const QVariant returned = response.value(QStringLiteral("post"));
    if (isMap(returned))
        co_return returned.toMap();
    if (!editing())
        co_return QVariantMap();
    const ScreenGuard guard(this);
    const QString postId = textOf(*m_post, QStringLiteral("id"));
    QVariantMap fresh;
    try {
        const QVariantMap answer =
            co_await m_api->request(QStringLiteral("feed/posts/") + postId + QStringLiteral("/public"));
        fresh = mapOf(answer, QStringLiteral("post"));
    } catch (const OrderApiException &) {
        // The edit is saved; the typed texts stand in for the service's copy.
    }
    if (!guard.alive())
        co_return QVariantMap();
    if (!fresh.isEmpty())
        co_return fresh;
    QVariantMap copy = *m_post;
    for (const QString &key : {QStringLiteral("caption"), QStringLiteral("tags"), QStringLiteral("service")})
        copy.insert(key, body.value(key));
    co_return copy;
}

QCoro::Task<void> ComposePost::runClose()
{
    // Closing with unsaved changes asks LeaveUnsaved. A save may have started while the question
    // was open, so m_saving is checked again afterwards.
    if (m_finished || m_closing || m_saving || m_question != NoQuestion)
        co_return;
    if (dirty()) {
        const ScreenGuard guard(this);
        const bool leave = co_await ask(LeaveUnsaved);
        if (!guard.alive() || !leave || m_saving)
            co_return;
    }
    closeWith(std::nullopt);
}

void ComposePost::dismiss()
{
    if (m_finished || m_closing || m_question != NoQuestion)
        return;
    // Another dialog (the photo framing) lies over this one and takes the tap.
    Navigation *stack = stackOf(m_context);
    if (stack && stack->contains(this) && stack->isCovered(this))
        return;
    if (m_saving)
        return;
    // An unchanged dialog finishes at once, without the deferred closeWith. A changed one goes
    // through runClose and its question.
    if (!dirty()) {
        m_closing = true;
        finish(std::nullopt);
        return;
    }
    runClose();
}

// m_closing blocks saves and further closes at once. finish runs on the next turn of the event
// loop, so the step that called this returns before finished fires.
void ComposePost::closeWith(std::optional<QVariantMap> result)
{
    if (m_finished || m_closing)
        return;
    m_closing = true;
    Q_EMIT changed();
    QTimer::singleShot(0, this, [this, result = std::move(result)] { finish(result); });
}

// Used when the stack closes the dialog or its caller is destroyed. An open question is answered
// no first, so a waiting ask is released with false.
void ComposePost::abandon()
{
    if (m_finished)
        return;
    answer(false);
    finish(std::nullopt);
}

void ComposePost::finish(std::optional<QVariantMap> result)
{
    // Runs once, and later calls keep the first result.
    if (m_finished)
        return;
    m_finished = true;
    m_result = std::move(result);
    Q_EMIT changed();
    Q_EMIT finished();
}

QCoro::Task<std::optional<QVariantMap>> showComposer(Navigation *navigation, ComposePost *composer, QObject *caller)
{
    // The composer is pushed as a dialog the stack does not own. Closing it from the stack, or
    // destroying the caller, abandons it. After finished, a composer that still exists hands over
    // its result, leaves the stack and is deleted later. A destroyed composer gives nullopt.
    const QPointer<ComposePost> guard(composer);
    navigation->push(composer, Navigation::Kind::Dialog);
    QObject::connect(navigation, &Navigation::closed, composer, [composer](QObject *state) {
        if (state == composer)
            composer->abandon();
    });
    if (caller)
        QObject::connect(caller, &QObject::destroyed, composer, &ComposePost::abandon);
    if (!composer->isFinished()) {
        auto finished = signalOrGone(composer, &ComposePost::finished);
        co_await finished;
    }
    std::optional<QVariantMap> result;
    if (guard) {
        result = composer->result();
        navigation->close(composer);
        composer->deleteLater();
    }
    co_return result;
}

TransientMessage::TransientMessage(QString text, QObject *parent) : QObject(parent), m_text(std::move(text))
{
    m_timer.setSingleShot(true);
}

TransientMessage *TransientMessage::show(Navigation *navigation, const QString &text,
                                         std::chrono::milliseconds duration)
{
    // The message is pushed as an owned sheet and closes itself after duration. The QPointer keeps
    // the timeout from using a navigation that is already gone.
    auto *message = new TransientMessage(text);
    const QPointer<Navigation> stack(navigation);
    message->m_timer.setInterval(duration);
    QObject::connect(&message->m_timer, &QTimer::timeout, message, [stack, message] {
        if (stack)
            stack->close(message);
    });
    navigation->pushOwned(message, Navigation::Kind::Sheet);
    message->m_timer.start();
    return message;
}

QCoro::Task<std::optional<QVariantMap>> editPublication(FeedContext context, OrderApi *api, QVariantMap post,
                                                        QObject *caller)
{
    // The object id comes from object_id, falling back to the nested object's id, and is written
    // into the object when missing. Products are fetched only for shop and warehouse objects. A
    // failure shows a transient message and opens nothing, and so does a caller destroyed during
    // either request.
    const QPointer<QObject> guard(caller);
    const bool watched = caller != nullptr;
    QVariantMap object = mapOf(post, QStringLiteral("object"));
    const QString objectId = textOf(post, QStringLiteral("object_id")).isEmpty()
        ? textOf(object, QStringLiteral("id"))
        : textOf(post, QStringLiteral("object_id"));
    if (textOf(object, QStringLiteral("id")).isEmpty())
        object.insert(QStringLiteral("id"), objectId);

    QVariantList products;
    QString failure;
    try {
        if (!api || objectId.isEmpty())
            throw OrderApiException(messages::genericFailure);
        const QString kind = textOf(object, QStringLiteral("kind"));
        if (kind == QLatin1String("shop") || kind == QLatin1String("warehouse")) {
            const QVariantMap answer =
                co_await api->request(QStringLiteral("business/objects/") + objectId + QStringLiteral("/products"));
            products = answer.value(QStringLiteral("products")).toList();
        }
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (watched && !guard)
        co_return std::nullopt;
    if (!failure.isEmpty()) {
        TransientMessage::show(stackOf(context), failure);
        co_return std::nullopt;
    }

    bool mediaEditable = false;
    try {
        const QVariantMap answer = co_await api->request(QStringLiteral("feed/edit-capabilities"));
        mediaEditable = isTrue(answer.value(QStringLiteral("media_edit")));
    } catch (...) {
        // An older service: the texts and the product can still be edited.
    }
    if (watched && !guard)
        co_return std::nullopt;
    // Files are named by their ids in an edit; a record that lacks them
    // cannot have its files reordered or replaced.
    for (const QVariantMap &item : mapsOf(post.value(QStringLiteral("media"))))
        mediaEditable = mediaEditable && !textOf(item, QStringLiteral("id")).isEmpty();

    auto *composer = new ComposePost(context, api, object, products, post, mediaEditable);
    std::optional<QVariantMap> result = co_await showComposer(stackOf(context), composer, caller);
    co_return result;
}

QCoro::Task<std::optional<QVariantMap>> composeNewPost(FeedContext context, OrderApi *api, QVariantMap object,
                                                       QVariantList products, QObject *caller)
{
    // A new post always allows media editing and starts with no revision and no original values.
    auto *composer = new ComposePost(context, api, std::move(object), std::move(products), std::nullopt, true);
    std::optional<QVariantMap> result = co_await showComposer(stackOf(context), composer, caller);
    co_return result;
}

}
