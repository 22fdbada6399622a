#pragma once

#include "core/action_runner.h"
#include "core/order_api.h"
#include "core/record_list_model.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class FilePicker;
class Navigation;
class SystemOpener;

// What the user decided for one row of the preview.
struct RowChoice
{
    QString action;
    QStringList fields;
    QVariantMap identifiers; // "sku", "barcode" as corrected in the preview

    QVariantMap toJson() const;
};

// The fields of an import row in the order they are shown: key and label.
const QList<QPair<QString, QString>> &importFields();

// One value of a row as the page writes it: "—" when the cell was empty.
QString importValue(const QString &key, const QVariant &value);

// "Импорт товаров Excel": a workbook is sent to the service unchanged, which
// returns a preview matched against the shop's products; the user decides per
// row or in bulk, has the service check the decisions, then confirms the
// whole import. Every service call goes through `run`.
class ImportPage : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from the workspace")
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantMap header READ header NOTIFY changed)
    Q_PROPERTY(kovra::RecordListModel *rows READ rows CONSTANT)

public:
    static constexpr qint64 kFileLimit = 4'194'304;

    struct Options
    {
        Navigation *navigation = nullptr; // the window's stack when null
        FilePicker *picker = nullptr;     // the platform dialog when null
        SystemOpener *opener = nullptr;   // the system's when null
    };

    ImportPage(OrderApi *api, QVariantMap object, Options options, QObject *parent = nullptr);
    ~ImportPage() override;

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;
    QString error() const { return m_error; }
    RecordListModel *rows() const { return m_rows; }

    bool canEdit() const;
    QStringList modes() const;
    QString mode() const { return m_mode; }
    QString fileName() const { return m_fileName; }
    bool holdsFile() const { return m_fileBytes.has_value(); }
    const std::optional<QVariantMap> &preview() const { return m_preview; }
    const std::optional<QVariantMap> &result() const { return m_result; }
    bool actionsChanged() const { return m_actionsChanged; }
    bool canConfirm() const;
    // The row actions offered in the current mode for this role, in order.
    QStringList rowActions() const;
    // The choices the user made, by row number text (only rows touched).
    const QMap<QString, RowChoice> &choices() const { return m_choices; }
    // What the header shows; QML binds to its keys.
    QVariantMap header() const;
    // One row record as its card.
    QVariantMap rowCard(const QVariantMap &row) const;

    // The row's choice, made from the row's proposal on first use.
    RowChoice &choice(const QString &rowKey);

    // User actions.
    Q_INVOKABLE void selectMode(int index);
    Q_INVOKABLE void upload();
    Q_INVOKABLE void reupload();
    Q_INVOKABLE void check();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void bulk(const QString &action);
    Q_INVOKABLE void identifiers(const QString &rowKey);
    Q_INVOKABLE void chooseAction(const QString &rowKey, int index);
    Q_INVOKABLE void tickField(const QString &rowKey, const QString &field, bool ticked);
    Q_INVOKABLE void toggleFields(const QString &rowKey);
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void downloadTemplate();
    Q_INVOKABLE void dismissError() { setError(QString()); }
    Q_INVOKABLE void requestClose() { Q_EMIT closeRequested(); }

    // The operations behind the actions, awaitable by tests.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> runUpload();
    QCoro::Task<void> runReupload();
    QCoro::Task<void> runCheck();
    QCoro::Task<void> runConfirm();
    QCoro::Task<void> runBulk(QString action);
    QCoro::Task<void> runIdentifiers(QString rowKey);

    // Ends the page's life on the stack (the stack closed it).
    void markClosed();

Q_SIGNALS:
    void changed();
    void closeRequested();
    void finished();

private:
    const QVariantMap *rowByKey(const QString &rowKey) const;
    RowChoice proposal(const QVariantMap &row) const;
    RowChoice effectiveChoice(const QVariantMap &row) const;
    QVariantMap choicesJson() const;
    QCoro::Task<void> sendChoices(QString action);
    void takePreview(const QVariantMap &preview);
    void rebuildRows();
    void update();
    bool seesPurchase() const;

    OrderApi *m_api;
    QVariantMap m_object;
    Options m_options;
    std::unique_ptr<FilePicker> m_ownPicker;
    RecordListModel *m_rows;

    QString m_mode;
    std::optional<QByteArray> m_fileBytes;
    QString m_fileName;
    std::optional<QVariantMap> m_preview;
    QList<QVariantMap> m_previewRows;
    std::optional<QVariantMap> m_result;
    QMap<QString, RowChoice> m_choices;
    QSet<QString> m_expanded; // rows whose "было / станет" section is open
    bool m_busy = false;
    bool m_picking = false;
    bool m_closed = false;
    bool m_actionsChanged = false;
    QString m_error;
    // Moves whenever the file, the mode or the whole import is dropped, so a
    // late answer for what was dropped changes nothing.
    quint64 m_generation = 0;
};

// Pushes the import page for this object and waits until it is closed.
QCoro::Task<void> openImportPage(OrderApi *api, QVariantMap object, ImportPage::Options options);

}
