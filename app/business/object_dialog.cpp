/*
 * Keeps the state of the object dialog from the first name check to the close. The constructor
 * copies the nine texts, the kind and availability from the edited record, or defaults for a new
 * shop, and open() starts the first name check. Each name edit restarts a single-shot timer whose
 * timeout runs checkName. Saving is allowed only once the last check confirmed the current name
 * free; runSave then sends the texts, and sendLogo uploads or clears the logo. finish() closes
 * once and drops late check answers, and openObjectDialog pushes the dialog and awaits that close.
 */
#include "object_dialog.h"

#include "core/coroutine_lifetime.h"

#include "object_labels.h"

#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

#include <QCoroSignal>
#include <QPointer>

namespace kovra {

namespace {

// Counts Unicode code points, not UTF-16 units, so a name of two emoji (four units) counts as 2
// toward the length limits.
qsizetype codePoints(const QString &value)
{
    return value.toUcs4().size();
}

}

const QStringList ObjectDialog::kTextKeys = {
    QStringLiteral("name"),           QStringLiteral("description"),      QStringLiteral("address"),
    QStringLiteral("contact"),        QStringLiteral("owner_last_name"),  QStringLiteral("owner_first_name"),
    QStringLiteral("owner_patronymic"), QStringLiteral("services"),       QStringLiteral("tags"),
};

ObjectDialog::ObjectDialog(OrderApi *api, std::optional<QVariantMap> object, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_object(std::move(object)), m_options(options)
{
    // A new object reads from an empty map, so every text starts empty.
    const QVariantMap record = m_object.value_or(QVariantMap());
    for (const QString &key : kTextKeys)
        m_texts.insert(key, text(record, key));
    m_kind = m_object ? text(record, QStringLiteral("kind")) : QStringLiteral("shop");
    const QVariant available = record.value(QStringLiteral("available"));
    // Only a real boolean is taken; a missing or non-bool value, such as the string "false",
    // leaves the object available.
    m_available = available.typeId() == QMetaType::Bool ? available.toBool() : true;
    m_nameTimer.setSingleShot(true);
    // This single-shot timer is the debounce: nameEdited restarts it on every edit, so only the
    // pause after the last edit runs checkName.
    connect(&m_nameTimer, &QTimer::timeout, this, [this] { checkName(); });
}

ObjectDialog::~ObjectDialog() = default;

void ObjectDialog::open()
{
    nameEdited();
}

QString ObjectDialog::title() const
{
    return isNew() ? QStringLiteral("Новый объект") : QStringLiteral("Профиль объекта");
}

QStringList ObjectDialog::kindLabels() const
{
    QStringList labels;
    // Labels follow kObjectKinds order, so kindIndex and selectKind's index refer to the same
    // list.
    for (const QString &kind : kObjectKinds)
        labels << kindLabel(kind);
    return labels;
}

qsizetype ObjectDialog::kObjectKindsIndex(const QString &kind)
{
    // Gives -1 for a kind not in the list, so kindIndex then selects no label.
    return kObjectKinds.indexOf(kind);
}

void ObjectDialog::setAvailable(bool available)
{
    // The value is frozen while a save runs, and an unchanged value emits nothing.
    if (m_saving || m_available == available)
        return;
    m_available = available;
    Q_EMIT changed();
}

void ObjectDialog::selectKind(int index)
{
    // The kind is fixed for edited objects and during a save; an out-of-range index is ignored.
    if (!kindEditable() || index < 0 || index >= kObjectKinds.size())
        return;
    m_kind = kObjectKinds.at(index);
    Q_EMIT changed();
}

QString ObjectDialog::nameStatus() const
{
    if (m_checking)
        return QStringLiteral("Проверяем название…");
    // nameEdited clears the checked name, so an empty one means no answer for the current text yet
    // and no status is shown.
    if (m_checkedName.isEmpty())
        return {};
    return m_nameTaken ? QStringLiteral("Название уже занято") : QStringLiteral("Название свободно");
}

QString ObjectDialog::matchesText() const
{
    return m_matches.isEmpty() ? QString() : QStringLiteral("Совпадения: ") + m_matches.join(QStringLiteral(", "));
}

bool ObjectDialog::canSave() const
{
    const QString name = m_texts.value(QStringLiteral("name"));
    // The answer must belong to the exact current text: editing "Cafe" to "Cafe1" clears
    // m_checkedName, so saving stays off until the new check returns. A check starts at 2 code
    // points, but saving needs 4, so "Caf" can be reported free yet not saved.
    return !m_saving && !m_checking && !m_nameTaken && m_checkedName == name
        && codePoints(m_checkedName.trimmed()) >= 4;
}

QString ObjectDialog::saveLabel() const
{
    return m_saving ? QStringLiteral("Сохраняем…") : QStringLiteral("Сохранить объект");
}

QUrl ObjectDialog::logoUrl() const
{
    // A picked or removed logo hides the stored one; a picked picture is shown through chosenLogo
    // instead.
    if (m_chosenLogo || m_logoRemoved)
        return {};
    const QString path = m_object ? text(*m_object, QStringLiteral("logo_url")) : QString();
    return path.isEmpty() ? QUrl() : QUrl(m_api->mediaUrl(path));
}

bool ObjectDialog::canLogo() const
{
    // Anyone creating an object may set its logo; for an existing one only the record's "owner" or
    // "manager" role qualifies.
    if (isNew())
        return true;
    const QString role = text(*m_object, QStringLiteral("role"));
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

bool ObjectDialog::canRemoveLogo() const
{
    // True for a freshly picked picture or a stored logo; after removeLogo both are gone, so it
    // turns false.
    return canLogo() && (m_chosenLogo || (m_object && !text(*m_object, QStringLiteral("logo_url")).isEmpty()));
}

QCoro::Task<void> ObjectDialog::runChooseLogo()
{
    // m_pickingLogo keeps a second picker from opening while one is open.
    if (!canLogo() || m_saving || m_pickingLogo || m_done || !m_options.pickLogo)
        co_return;
    const ScreenGuard guard(this);
    m_pickingLogo = true;
    PhotoShape shape;
    shape.logo = true;
    PickOutcome picked = co_await pickPhotoFor(this, m_options.pickLogo, shape);
    // Returns before touching any member when the dialog no longer exists.
    if (picked.gone || !guard.alive())
        co_return;
    m_pickingLogo = false;
    // A dialog that finished while the picker was open ignores the picked result.
    if (m_done)
        co_return;
    if (!picked.failure.isEmpty()) {
        m_error = picked.failure;
        Q_EMIT changed();
        co_return;
    }
    // No bytes and no failure means the picker was dismissed, so nothing changes.
    if (!picked.bytes)
        co_return;
    m_chosenLogo = std::move(picked.bytes);
    m_chosenPreview = QImage::fromData(*m_chosenLogo);
    // A new pick overrides an earlier removal.
    m_logoRemoved = false;
    Q_EMIT changed();
}

void ObjectDialog::removeLogo()
{
    if (m_saving || !canRemoveLogo())
        return;
    m_chosenLogo.reset();
    m_chosenPreview = QImage();
    m_logoRemoved = true;
    Q_EMIT changed();
}

QCoro::Task<void> ObjectDialog::sendLogo(QString objectId)
{
    // Nothing is sent when the logo was neither picked nor removed, or when the role has no logo
    // rights.
    if (!canLogo() || (!m_chosenLogo && !m_logoRemoved))
        co_return;
    // The throw ends runSave's attempt through its catch-all, so the dialog stays open with an
    // error.
    if (objectId.isEmpty())
        throw ResponseShapeError("saved object without id");
    const ScreenGuard guard(this);
    OrderApi *api = m_api;
    const QString path = QStringLiteral("feed/objects/") + objectId + QStringLiteral("/logo");
    QVariantMap body;
    if (m_chosenLogo) {
        const AssetWait wait = m_options.assetWait;
        // The upload gives the media id; waitAsset waits for that asset under assetWait before the
        // object is pointed at it.
        const QVariantMap uploaded = co_await api->uploadMedia(objectId, QStringLiteral("logo"), *m_chosenLogo);
        if (!guard.alive())
            co_return;
        const QString mediaId = text(uploaded, QStringLiteral("id"));
        co_await waitAsset(api, mediaId, wait);
        if (!guard.alive())
            co_return;
        body.insert(QStringLiteral("media_id"), mediaId);
    } else {
        // A null media_id asks the service to clear the logo.
        body.insert(QStringLiteral("media_id"), QVariant::fromValue(nullptr));
    }
    co_await api->request(path, body);
}

QString ObjectDialog::excludedId() const
{
    // Once a save returned an id, name checks exclude that object and later saves update it.
    if (!m_savedId.isEmpty())
        return m_savedId;
    return m_object ? text(*m_object, QStringLiteral("id")) : QString();
}

void ObjectDialog::setField(const QString &key, const QString &value)
{
    // Only the nine known keys are stored; an unchanged value emits nothing and does not restart
    // the name check.
    if (m_saving || !kTextKeys.contains(key) || m_texts.value(key) == value)
        return;
    m_texts.insert(key, value);
    Q_EMIT fieldsChanged();
    if (key == QLatin1String("name"))
        nameEdited();
}

void ObjectDialog::nameEdited()
{
    m_nameTimer.stop();
    // The new generation makes a check already in flight stale, and its answer is dropped.
    ++m_nameGeneration;
    m_checkedName.clear();
    // A trimmed name of 2 or more code points gets a check after nameCheckDelay. For fewer, such
    // as " a ", no check runs, old matches are cleared, and canSave stays false because
    // m_checkedName is empty.
    if (codePoints(m_texts.value(QStringLiteral("name")).trimmed()) > 1) {
        m_checking = true;
        m_nameTimer.start(m_options.nameCheckDelay);
    } else {
        m_matches.clear();
        m_checking = false;
    }
    Q_EMIT changed();
}

QCoro::Task<void> ObjectDialog::checkName()
{
    // current() turns false once the dialog is gone or nameEdited or finish raised the generation.
    const ScreenGuard guard(this, &m_nameGeneration);
    const QString name = m_texts.value(QStringLiteral("name"));
    // Both values are percent-encoded, so spaces, '&' or Cyrillic stay inside their query
    // parameter.
    const QString path = QStringLiteral("business/names?name=")
        + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("&exclude=")
        + QString::fromLatin1(QUrl::toPercentEncoding(excludedId()));
    QString failure;
    try {
        const QVariantMap answer = co_await m_api->request(path);
        if (!guard.current() || m_done)
            co_return;
        m_checking = false;
        // Anything but a real true counts as taken, so a missing or malformed answer blocks
        // saving.
        m_nameTaken = !exactlyTrue(answer.value(QStringLiteral("available")));
        m_checkedName = name;
        m_matches.clear();
        for (const QVariant &match : answer.value(QStringLiteral("matches")).toList()) {
            const QString matchName = text(match.toMap(), QStringLiteral("name"));
            // Matches without a name are skipped.
            if (!matchName.isEmpty())
                m_matches << matchName;
        }
        Q_EMIT changed();
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    // The guard first: the dialog may be gone, and with it every member.
    if (!guard.current() || m_done)
        co_return;
    m_checking = false;
    // m_checkedName stays empty after a failed check, so saving stays disabled until the name is
    // edited again.
    m_error = failure;
    Q_EMIT changed();
}

void ObjectDialog::save()
{
    // runSave itself checks only m_saving; this entry point also enforces the name rules.
    if (canSave())
        runSave();
}

QCoro::Task<void> ObjectDialog::runSave()
{
    if (m_saving)
        co_return;
    const ScreenGuard guard(this);
    // m_saving also blocks setField, setAvailable, kind selection and logo changes until the save
    // ends.
    m_saving = true;
    m_error.clear();
    Q_EMIT changed();

    QVariantMap body;
    for (const QString &key : kTextKeys)
        body.insert(key, m_texts.value(key));
    body.insert(QStringLiteral("kind"), m_kind);
    body.insert(QStringLiteral("available"), m_available);
    // After a save that reached the service, a retry updates that object
    // instead of making a second one.
    const QString target = excludedId();
    // An empty target creates through the collection path; otherwise the object's own path is
    // updated.
    const QString path = target.isEmpty() ? QStringLiteral("business/objects") : QStringLiteral("business/objects/") + target;

    QString failure;
    try {
        const QVariantMap answer = co_await m_api->request(path, body);
        if (!guard.alive() || m_done)
            co_return;
        const QString id = text(answer.value(QStringLiteral("object")).toMap(), QStringLiteral("id"));
        // An answer without an object id keeps an earlier m_savedId.
        if (!id.isEmpty())
            m_savedId = id;
        // The object is saved; a failing logo step keeps the dialog open and
        // the next save updates this object and sends the logo again.
        co_await sendLogo(m_savedId.isEmpty() ? target : m_savedId);
        if (!guard.alive() || m_done)
            co_return;
        // finished(true) is emitted only after the logo step succeeded.
        finish(true);
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive() || m_done)
        co_return;
    // m_savedId may already be set here, so a retry updates the created object and cancel reports
    // it saved.
    m_saving = false;
    m_error = failure;
    Q_EMIT changed();
}

void ObjectDialog::cancel()
{
    if (m_saving)
        return;
    // An object that a failed save already created must still be picked up.
    finish(!m_savedId.isEmpty());
}

void ObjectDialog::finish(bool saved)
{
    // The m_done flag turns later calls into no-ops.
    if (m_done)
        return;
    m_done = true;
    m_nameTimer.stop();
    // Stopping the timer and raising the generation drops any pending or running name check.
    ++m_nameGeneration;
    Q_EMIT finished(saved);
}

QCoro::Task<ObjectDialogResult> openObjectDialog(OrderApi *api, std::optional<QVariantMap> object,
                                                 Navigation *navigation, ObjectDialog::Options options)
{
    // Without a picker in the options, the dialog gets a cropping picker built with the navigation
    // as context.
    const bool ownPick = !options.pickLogo;
    auto *dialog = new ObjectDialog(api, std::move(object), options);
    // Tells after the wait whether something else deleted the dialog.
    const QPointer<ObjectDialog> guard(dialog);
    if (ownPick) {
        MediaContext context;
        context.navigation = navigation;
        dialog->setPickLogo(croppedPhotoPick(context, dialog));
    }
    navigation->push(dialog, Navigation::Kind::Dialog);
    // Closed from outside (the window went away): the same as cancelling.
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        // Only this dialog's close counts; a close from outside after a save still reports saved.
        if (state == dialog)
            dialog->finish(!dialog->savedId().isEmpty());
    });
    dialog->open();
    // A dialog destroyed from outside ends the wait too, as a cancel.
    bool saved = false;
    // The lambda has the dialog as context, so it is disconnected when the dialog is destroyed,
    // and saved then stays false.
    QObject::connect(dialog, &ObjectDialog::finished, dialog, [&saved](bool ok) { saved = ok; });
    // Resumes either on finished or when the dialog is destroyed.
    auto finished = signalOrGone(dialog, &ObjectDialog::finished);
    co_await finished;
    ObjectDialogResult result;
    result.saved = saved;
    // Only a live dialog is read, closed and deleted later; a destroyed one yields an empty
    // savedId.
    if (guard) {
        result.savedId = dialog->savedId();
        navigation->close(dialog);
        dialog->deleteLater();
    }
    co_return result;
}

}
