#pragma once

#include "core/order_api.h"
#include "media/media_pick.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace kovra {

class Navigation;

// Creates a business object or edits the profile of one: a service-wide
// unique name (checked while typing, after a pause), the kind, the public
// texts, the owner's non-public names, availability and the logo. Saving is
// possible only for a name the service has just confirmed free for this
// object. The logo is sent after the object itself: a logo step that fails
// leaves the object saved, and the next save updates that same object and
// repeats the logo step.
class ObjectDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the workspace")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool kindEditable READ kindEditable NOTIFY changed)
    Q_PROPERTY(QStringList kindLabels READ kindLabels CONSTANT)
    Q_PROPERTY(int kindIndex READ kindIndex NOTIFY changed)
    Q_PROPERTY(bool available READ available WRITE setAvailable NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString nameStatus READ nameStatus NOTIFY changed)
    Q_PROPERTY(bool nameTaken READ nameTaken NOTIFY changed)
    Q_PROPERTY(QString matchesText READ matchesText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    // The logo preview: the chosen picture, else the object's own logo unless
    // it was removed in this dialog.
    Q_PROPERTY(QUrl logoUrl READ logoUrl NOTIFY changed)
    Q_PROPERTY(QImage chosenLogo READ chosenLogo NOTIFY changed)
    Q_PROPERTY(bool hasChosenLogo READ hasChosenLogo NOTIFY changed)
    Q_PROPERTY(bool canLogo READ canLogo CONSTANT)
    Q_PROPERTY(bool canRemoveLogo READ canRemoveLogo NOTIFY changed)
    // The nine texts by key, for the inputs to show.
    Q_PROPERTY(QVariantMap fields READ fields NOTIFY fieldsChanged)

public:
    struct Options
    {
        std::chrono::milliseconds nameCheckDelay{400};
        // The logo picker (the cropping dialog with the logo shape when empty).
        PhotoPick pickLogo;
        // How long an uploaded logo is waited for.
        AssetWait assetWait;
    };

    // The nine texts, by key, in the order of the form.
    static const QStringList kTextKeys;

    // `object` is the record to edit, or none for a new object.
    ObjectDialog(OrderApi *api, std::optional<QVariantMap> object, Options options, QObject *parent = nullptr);
    ~ObjectDialog() override;

    // Fills nothing new; runs the name check once at once (an edited object's
    // own name is then confirmed free, as the check leaves the object out).
    void open();

    QString title() const;
    bool isNew() const { return !m_object.has_value(); }
    bool kindEditable() const { return isNew() && !m_saving; }
    QStringList kindLabels() const;
    int kindIndex() const { return int(kObjectKindsIndex(m_kind)); }
    bool available() const { return m_available; }
    void setAvailable(bool available);
    bool saving() const { return m_saving; }
    bool checking() const { return m_checking; }
    bool nameTaken() const { return m_nameTaken; }
    QString checkedName() const { return m_checkedName; }
    QString nameStatus() const;
    QString matchesText() const;
    QString error() const { return m_error; }
    bool canSave() const;
    QString saveLabel() const;
    QUrl logoUrl() const;
    QImage chosenLogo() const { return m_chosenPreview; }
    bool hasChosenLogo() const { return m_chosenLogo.has_value(); }
    const std::optional<QByteArray> &chosenLogoBytes() const { return m_chosenLogo; }
    bool logoRemoved() const { return m_logoRemoved; }
    bool canLogo() const;
    bool canRemoveLogo() const;
    QString savedId() const { return m_savedId; }
    QString kind() const { return m_kind; }

    Q_INVOKABLE QString field(const QString &key) const { return m_texts.value(key); }
    QVariantMap fields() const
    {
        QVariantMap all;
        for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
            all.insert(it.key(), it.value());
        return all;
    }
    Q_INVOKABLE void setField(const QString &key, const QString &text);
    Q_INVOKABLE void selectKind(int index);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    // "Установить логотип" and "Убрать логотип".
    Q_INVOKABLE void chooseLogo() { runChooseLogo(); }
    Q_INVOKABLE void removeLogo();
    void setPickLogo(PhotoPick pick) { m_options.pickLogo = std::move(pick); }
    // Closes once with the given outcome; later calls do nothing.
    void finish(bool saved);

    // The coroutines behind the actions, awaitable by tests.
    QCoro::Task<void> runSave();
    QCoro::Task<void> checkName();
    QCoro::Task<void> runChooseLogo();

Q_SIGNALS:
    void changed();
    void fieldsChanged();
    // Once: true when the object was saved (also by "Отмена" after a save
    // already reached the service), false when cancelled before.
    void finished(bool saved);

private:
    static qsizetype kObjectKindsIndex(const QString &kind);
    void nameEdited();
    QString excludedId() const;
    // Sends the chosen logo, or its removal, for the saved object.
    QCoro::Task<void> sendLogo(QString objectId);

    OrderApi *m_api;
    std::optional<QVariantMap> m_object;
    Options m_options;
    QHash<QString, QString> m_texts;
    QString m_kind;
    bool m_available = true;
    bool m_saving = false;
    bool m_checking = false;
    bool m_nameTaken = false;
    bool m_done = false;
    bool m_pickingLogo = false;
    std::optional<QByteArray> m_chosenLogo;
    QImage m_chosenPreview;
    bool m_logoRemoved = false;
    QString m_checkedName;
    QStringList m_matches;
    QString m_error;
    QString m_savedId;
    QTimer m_nameTimer;
    quint64 m_nameGeneration = 0;
};

struct ObjectDialogResult
{
    bool saved = false;
    QString savedId; // the object the dialog saved, when it did
};

// Shows the dialog over the current screen (not dismissed by a tap outside)
// and waits until it closes.
QCoro::Task<ObjectDialogResult> openObjectDialog(OrderApi *api, std::optional<QVariantMap> object,
                                                 Navigation *navigation, ObjectDialog::Options options = {});

}
