#pragma once

#include "core/order_api.h"
#include "core/record_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kovra {

class Navigation;

// A publication call that outlived the dialog's own limit.
class PublicationTimeLimit : public std::runtime_error
{
public:
    PublicationTimeLimit() : std::runtime_error("publication call over its time limit") {}
};

// Shows or hides a batch of a shop's products in the public catalogue in two
// steps: the service's preview of what would change, then the confirmation
// against exactly that preview. Its client key is made when it opens and with
// every fresh preview, and kept across failed confirmations, so that a retry
// after a lost answer changes nothing twice.
class PublicationDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the storefront")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(bool showsBlockedNote READ showsBlockedNote NOTIFY changed)
    Q_PROPERTY(kovra::RecordListModel *rows READ rowModel CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool covered READ covered NOTIFY changed)
    Q_PROPERTY(bool canPrice READ canPrice NOTIFY changed)
    Q_PROPERTY(bool showsRefresh READ showsRefresh NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    using Reload = std::function<QCoro::Task<void>()>;

    struct Options
    {
        Navigation *navigation = nullptr; // the window's stack when null
        // Each publication call's own limit, beside the transport's.
        std::chrono::milliseconds callLimit{20'000};
    };

    PublicationDialog(OrderApi *api, QString objectId, QString objectName, QStringList ids, bool listed,
                      QVariantMap preview, Reload reload, Options options, QObject *parent = nullptr);

    QString title() const;
    QString countLine() const;
    bool showsBlockedNote() const { return blockedCount() > 0; }
    RecordListModel *rowModel() const { return m_rowModel; }
    QString notice() const { return m_notice; }
    QString error() const { return m_error; }
    bool submitting() const { return m_submitting; }
    // While the pricing page lies over it.
    bool covered() const { return m_covered; }
    bool canPrice() const;
    bool showsRefresh() const { return !m_error.isEmpty(); }
    QString confirmLabel() const;
    bool canConfirm() const { return !m_submitting && !m_covered && !m_eligible.isEmpty(); }

    QString clientKey() const { return m_clientKey; }
    QString digest() const;
    const QStringList &eligibleIds() const { return m_eligible; }
    qint64 blockedCount() const;

    Q_INVOKABLE void confirm();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void priceMissing();
    // "Отмена", Escape and the system back: ignored while a request runs.
    Q_INVOKABLE void cancel();
    // Closed from outside (the window going away): ends even while busy.
    void abandon() { finish(std::nullopt); }

    QCoro::Task<void> runConfirm();
    QCoro::Task<void> runRefresh();
    QCoro::Task<void> freshPreview(bool reloadFirst, std::optional<QString> notice);
    QCoro::Task<void> runPriceMissing();

    // The confirmation's answer; none when cancelled.
    const std::optional<QVariantMap> &result() const { return m_result; }
    bool isFinished() const { return m_done; }

    // The preview or confirmation call with the dialog's limit on top of the
    // transport's own.
    static QCoro::Task<QVariantMap> call(OrderApi *api, QString objectId, QVariantMap body,
                                         std::chrono::milliseconds limit);
    static QVariantMap previewBody(const QStringList &ids, bool listed);

Q_SIGNALS:
    void changed();
    void finished();

private:
    void setPreview(const QVariantMap &preview);
    // A fresh preview replaces the current one, with a new key.
    QCoro::Task<void> fetchPreview();
    void finish(std::optional<QVariantMap> result);

    OrderApi *m_api;
    QString m_objectId;
    QString m_objectName;
    QStringList m_ids;
    bool m_listed;
    Reload m_reload;
    Options m_options;
    RecordListModel *m_rowModel;

    QVariantMap m_preview;
    QStringList m_eligible;
    QList<QVariantMap> m_rows;
    QString m_clientKey;
    bool m_submitting = false;
    bool m_covered = false;
    QString m_error;
    QString m_notice;
    bool m_done = false;
    std::optional<QVariantMap> m_result;
};

// Opens the dialog over `context` once the first preview has arrived and
// waits: the confirmation's answer, or none when the user cancelled or
// `context` went away. A failure of the first preview is raised to the caller.
QCoro::Task<std::optional<QVariantMap>> publicationDialog(QObject *context, OrderApi *api, QString objectId,
                                                          QStringList ids, bool listed, QString objectName,
                                                          PublicationDialog::Reload reload,
                                                          std::function<void()> previewArrived,
                                                          PublicationDialog::Options options = {});

}
