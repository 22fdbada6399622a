#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

#include "core/action_runner.h"
#include "core/order_api.h"
#include "feed/feed_context.h"

namespace kovra {

// Opens the composer for an existing post (a post record as the feed or the
// cabinet holds it) and returns the edited post record, or none when the user
// left without saving or the composer could not open (its failure is shown as
// a transient message). `caller` is the screen that asked: when it is gone,
// nothing opens.
QCoro::Task<std::optional<QVariantMap>> editPublication(FeedContext context, OrderApi *api, QVariantMap post,
                                                        QObject *caller);

// Opens the composer for a new post of `object` (`id`, `name`) with the
// object's products. The result: the saved post record, a map holding
// `created` = true when the service saved it without returning the post, or
// none when the user left without saving.
QCoro::Task<std::optional<QVariantMap>> composeNewPost(FeedContext context, OrderApi *api, QVariantMap object,
                                                       QVariantList products, QObject *caller);

// One file of the post being written: a file the post already carries
// (`asset`, the post's media item with its `id`), or one picked here whose
// bytes are uploaded on save. The uploaded id is kept, so that a save
// repeated after a failure does not upload the file again.
struct MediaDraft
{
    QVariantMap asset;
    std::optional<QByteArray> bytes;
    QString purpose; // "photo" or "video"
    QString uploadedId;
    QImage thumbnail; // a small picture of a picked photo for its tile

    bool isNew() const { return asset.isEmpty(); }
    QString id() const;
};

// The post composer: a new post of a business object, or the edit of one of
// its posts. Up to five square photos or one vertical video with an optional
// cover, the caption, tags, service and a linked product. Saving uploads the
// picked files in order, waits for their preparation when an edit adds them,
// and sends the post with the revision it was opened at, so that a failed or
// conflicting save leaves the published post as it was and the form as typed.
class ComposePost : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened for a new post or an edit")

    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(bool mediaEditable READ mediaEditable CONSTANT)
    Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY changed)
    Q_PROPERTY(QString tags READ tags WRITE setTags NOTIFY changed)
    Q_PROPERTY(QString service READ service WRITE setService NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool canPickPhoto READ canPickPhoto NOTIFY changed)
    Q_PROPERTY(bool canPickVideo READ canPickVideo NOTIFY changed)
    Q_PROPERTY(bool showsCoverButton READ showsCoverButton NOTIFY changed)
    Q_PROPERTY(bool hasCover READ hasCover NOTIFY changed)
    Q_PROPERTY(QImage coverThumbnail READ coverThumbnail NOTIFY changed)
    Q_PROPERTY(QStringList productEntries READ productEntries CONSTANT)
    Q_PROPERTY(int productIndex READ productIndex NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(Question question READ question NOTIFY changed)

public:
    static constexpr int kMaxDrafts = 5;
    static constexpr int kCaptionLimit = 2000;
    static constexpr int kLineLimit = 500;

    // The question the dialog is asking, if any.
    enum Question { NoQuestion, ReplaceMedia, LeaveUnsaved };
    Q_ENUM(Question)

    // `post`: the post being edited, none for a new one. `products`: product
    // records of the object (`id`, `name`). `mediaEditable`: whether files may
    // be added, removed, reordered or given a cover.
    ComposePost(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products,
                std::optional<QVariantMap> post, bool mediaEditable, QObject *parent = nullptr);
    ~ComposePost() override;

    OrderApi *api() const { return m_api; }
    QString title() const;
    bool editing() const { return m_post.has_value(); }
    bool mediaEditable() const { return m_mediaEditable; }
    QString saveLabel() const;

    QString caption() const { return m_caption; }
    QString tags() const { return m_tags; }
    QString service() const { return m_service; }
    // Longer texts are cut at the field's limit.
    void setCaption(const QString &caption);
    void setTags(const QString &tags);
    void setService(const QString &service);

    const QList<MediaDraft> &drafts() const { return m_drafts; }
    // One map per draft for the view: `label`, `purpose`, `isNew`, `path` (the
    // service path of an attached file's picture), `canMoveEarlier`,
    // `canRemove`.
    QVariantList tiles() const;
    // The small picture of a photo picked here (none for other drafts).
    Q_INVOKABLE QImage thumbnail(int index) const;
    bool canPickPhoto() const;
    bool canPickVideo() const;
    bool showsCoverButton() const;
    bool hasCover() const { return m_coverBytes.has_value(); }
    QImage coverThumbnail() const { return m_coverThumbnail; }
    QString coverId() const { return m_coverId; }

    // "Без товара", then "Текущая связь с товаром" when the post links a
    // product that is not among the object's products, then the products.
    QStringList productEntries() const;
    int productIndex() const;
    std::optional<QString> productId() const { return m_productId; }

    bool dirty() const;
    bool canSave() const;
    bool isBusy() const override { return m_saving; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;
    QString error() const { return m_error; }
    QString status() const { return m_status; }
    // A save is under way (a file pick holds the inputs too, but shows no
    // progress): the status, or "Сохраняем…" between steps.
    bool showsProgress() const { return m_saving && m_showsProgress; }
    QString progressText() const;
    Question question() const { return m_question; }
    bool closing() const { return m_closing; }

    bool isFinished() const { return m_finished; }
    // What the dialog closed with: the saved post, `created` = true, or none.
    const std::optional<QVariantMap> &result() const { return m_result; }

    // The view's actions.
    Q_INVOKABLE void pickPhoto() { runPick(QStringLiteral("photo")); }
    Q_INVOKABLE void pickVideo() { runPick(QStringLiteral("video")); }
    Q_INVOKABLE void pickCover() { runPickCover(); }
    Q_INVOKABLE void moveEarlier(int index);
    Q_INVOKABLE void removeDraft(int index);
    Q_INVOKABLE void chooseProduct(int index);
    Q_INVOKABLE void save() { runSave(); }
    // The close button and "Отмена".
    Q_INVOKABLE void close() { runClose(); }
    // A tap outside the dialog or the escape key: through at once when
    // nothing would be lost, else the same as closing; never while saving.
    Q_INVOKABLE void dismiss();
    // The answer to the question on screen.
    Q_INVOKABLE void answer(bool accepted);

    // The same operations, awaitable.
    QCoro::Task<void> runPick(QString purpose);
    QCoro::Task<void> runPickCover();
    QCoro::Task<void> runSave();
    QCoro::Task<void> runClose();

    // Ends the dialog with no result: the stack closed it or its caller went away.
    void abandon();

Q_SIGNALS:
    void changed();
    void questionAnswered();
    void finished();

private:
    PhotoPick photoPick();
    QCoro::Task<std::optional<QByteArray>> pickVideoBytes();
    QCoro::Task<bool> ask(Question question);
    QCoro::Task<void> saveSteps();
    QVariantMap saveBody(const QStringList &mediaIds) const;
    QCoro::Task<QVariantMap> savedRecord(QVariantMap response, QVariantMap body);
    void setStatus(const QString &status);
    void forgetCover();
    bool firstIsVideo() const;
    bool mediaInputsEnabled() const { return !m_saving && m_mediaEditable; }
    // Closes with `result` on the next turn of the event loop.
    void closeWith(std::optional<QVariantMap> result);
    void finish(std::optional<QVariantMap> result);

    FeedContext m_context;
    QPointer<OrderApi> m_api;
    QVariantMap m_object;
    QList<QVariantMap> m_products;
    std::optional<QVariantMap> m_post;
    bool m_mediaEditable;

    QString m_caption;
    QString m_tags;
    QString m_service;
    QString m_originalCaption;
    QString m_originalTags;
    QString m_originalService;
    std::optional<qint64> m_revision;
    QList<MediaDraft> m_drafts;
    std::optional<QByteArray> m_coverBytes;
    QImage m_coverThumbnail;
    QString m_coverId;
    std::optional<QString> m_productId;
    std::optional<QString> m_originalProductId;
    bool m_mediaChanged = false;
    bool m_coverChanged = false;
    bool m_productChanged = false;

    QString m_error;
    bool m_saving = false;
    bool m_showsProgress = false;
    bool m_pickingCover = false;
    bool m_closing = false;
    QString m_status;
    Question m_question = NoQuestion;
    bool m_accepted = false;
    bool m_finished = false;
    std::optional<QVariantMap> m_result;
};

// A short message over the window that goes by itself after a few seconds:
// what the composer's opening tells when it could not open.
class TransientMessage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("shown by the composer's opening")
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    explicit TransientMessage(QString text, QObject *parent = nullptr);
    QString text() const { return m_text; }

    // Pushes it on the stack for `duration`, then takes it away.
    static TransientMessage *show(Navigation *navigation, const QString &text,
                                  std::chrono::milliseconds duration = std::chrono::milliseconds(4000));

private:
    QString m_text;
    QTimer m_timer;
};

// Shows `composer` as a dialog on the stack and waits until it closes; the
// dialog then goes. `caller` going away ends it with none.
QCoro::Task<std::optional<QVariantMap>> showComposer(Navigation *navigation, ComposePost *composer,
                                                     QObject *caller);

}
