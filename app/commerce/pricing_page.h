/*
 * Declares the pricing page object that QML binds to, and the coroutine that opens it. The
 * properties that change all notify through the one changed signal, so any state change makes QML
 * re-read them; title, shopName, scoped, scopeLine and rows are constant. The page serves as
 * ActionHost through isBusy, setBusy and setError. finished ends openPricingPage's wait, and
 * manualAnswered ends runConfirmApply's.
 */
#pragma once

#include "core/action_runner.h"
#include "core/order_api.h"
#include "core/record_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace kovra {

class Navigation;

// "Настройки цен": the shop's markup and tax rules, and the computed prices
// applied to the products the user ticks. The service does the arithmetic;
// the page only shows its preview and sends exactly what was ticked against
// that preview's digest. Opened from the publication dialog it is limited to
// the products that lack a price and closes itself with true once prices
// were applied.
class PricingPage : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from the shop menu or the publication dialog")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString shopName READ shopName CONSTANT)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool showsRetryLoad READ showsRetryLoad NOTIFY changed)
    Q_PROPERTY(bool showsRetryPreview READ showsRetryPreview NOTIFY changed)
    Q_PROPERTY(bool scoped READ scoped CONSTANT)
    Q_PROPERTY(QString scopeLine READ scopeLine CONSTANT)
    Q_PROPERTY(bool showsSwitchedOff READ showsSwitchedOff NOTIFY changed)
    Q_PROPERTY(bool showsSummary READ showsSummary NOTIFY changed)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
    Q_PROPERTY(bool showsForm READ showsForm NOTIFY changed)
    Q_PROPERTY(QString formulaLine READ formulaLine NOTIFY changed)
    Q_PROPERTY(bool switchOn READ switchOn WRITE setSwitchOn NOTIFY changed)
    Q_PROPERTY(QString markupText READ markupText WRITE setMarkupText NOTIFY changed)
    Q_PROPERTY(QString taxText READ taxText WRITE setTaxText NOTIFY changed)
    Q_PROPERTY(QString taxNameText READ taxNameText WRITE setTaxNameText NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool canSaveAndPreview READ canSaveAndPreview NOTIFY changed)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString chosenLine READ chosenLine NOTIFY changed)
    Q_PROPERTY(QString chooseAllLabel READ chooseAllLabel NOTIFY changed)
    Q_PROPERTY(QString chooseUnpricedLabel READ chooseUnpricedLabel NOTIFY changed)
    Q_PROPERTY(QString applyLabel READ applyLabel NOTIFY changed)
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    Q_PROPERTY(kovra::RecordListModel *rows READ rowModel CONSTANT)
    Q_PROPERTY(bool asksManual READ asksManual NOTIFY changed)
    Q_PROPERTY(QString manualText READ manualText NOTIFY changed)
    Q_PROPERTY(QStringList manualLines READ manualLines NOTIFY changed)

public:
    // Options passed by openPricingPage; noticeTime is how long a notice stays before the timer
    // clears it, 4 seconds by default.
    struct Options
    {
        Navigation *navigation = nullptr; // the window's stack when null
        std::chrono::milliseconds noticeTime{4000};
    };

    // `object` needs `id` and `name`; no scope means the whole catalogue.
    PricingPage(OrderApi *api, QVariantMap object, std::optional<QStringList> scope, bool fromPublication,
                Options options, QObject *parent = nullptr);

    // The first load, once.
    void start();

    QString title() const;
    QString shopName() const;
    // The ActionHost overrides; setBusy and setError emit changed only on a real change.
    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;
    QString error() const { return m_error; }
    QString notice() const { return m_notice; }
    bool loaded() const { return m_settings.has_value(); }
    // The retry button for the first load shows while settings are missing and nothing is running.
    bool showsRetryLoad() const { return !loaded() && !m_busy; }
    // An error while a preview is shown asks for another preview.
    bool showsRetryPreview() const { return !m_error.isEmpty() && m_hasPreview; }
    bool scoped() const { return m_scope.has_value(); }
    QString scopeLine() const;
    // Scoped and loaded with the switch off, which also keeps saveAndPreview from running.
    bool showsSwitchedOff() const { return scoped() && loaded() && !m_switchOn; }
    // A scoped page swaps the form for a summary once a preview exists, until editRates brings the
    // form back.
    bool showsSummary() const { return scoped() && m_hasPreview && !m_ratesEditing; }
    QString summaryLine() const;
    bool showsForm() const { return loaded() && (!scoped() || !m_hasPreview || m_ratesEditing); }
    QString formulaLine() const;
    bool switchOn() const { return m_switchOn; }
    void setSwitchOn(bool on);
    QString markupText() const { return m_markup; }
    void setMarkupText(const QString &text);
    QString taxText() const { return m_tax; }
    void setTaxText(const QString &text);
    QString taxNameText() const { return m_taxName; }
    void setTaxNameText(const QString &text);
    bool dirty() const;
    // Saving with a preview needs the switch on; saveOnly does not.
    bool canSaveAndPreview() const { return !m_busy && m_switchOn; }
    // Previewing unsaved rates is refused, so the preview matches the saved settings.
    bool canPreview() const { return !m_busy && loaded() && !dirty(); }
    bool hasPreview() const { return m_hasPreview; }
    QString chosenLine() const;
    QString chooseAllLabel() const;
    QString chooseUnpricedLabel() const;
    QString applyLabel() const;
    // Apply needs a preview of the saved rates and at least one ticked product; that preview's
    // digest is sent with the ids.
    bool canApply() const { return !m_busy && !dirty() && m_hasPreview && !m_chosen.isEmpty(); }
    RecordListModel *rowModel() const { return m_rowModel; }
    bool asksManual() const { return m_asksManual; }
    QString manualText() const { return m_manualText; }
    QStringList manualLines() const { return m_manualLines; }

    // The preview's rows, limited to the scope when there is one.
    QList<QVariantMap> scopedRows() const;
    const QSet<QString> &chosen() const { return m_chosen; }
    QString clientKey() const { return m_clientKey; }
    std::optional<QVariantMap> settings() const { return m_settings; }
    bool autoChoiceDone() const { return m_autoChoiceDone; }
    bool ratesEditing() const { return m_ratesEditing; }

    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void saveAndPreview();
    Q_INVOKABLE void saveOnly();
    Q_INVOKABLE void previewSaved();
    Q_INVOKABLE void editRates();
    Q_INVOKABLE void chooseAll(bool onlyWithoutPrice);
    Q_INVOKABLE void clearChoice();
    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void confirmApply();
    // Answers to the manual-price question: replace continues the apply, keep drops it;
    // requestClose ends the page with false.
    Q_INVOKABLE void replaceManual() { answerManual(true); }
    Q_INVOKABLE void keepManual() { answerManual(false); }
    Q_INVOKABLE void requestClose() { finish(false); }

    // The operations; every user action goes through `run`.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QCoro::Task<void> preview();
    QCoro::Task<void> apply();
    QCoro::Task<void> runConfirmApply();

    // True once closed after prices were applied from the publication dialog.
    bool result() const { return m_result; }
    bool isFinished() const { return m_done; }

Q_SIGNALS:
    void changed();
    void finished();
    void manualAnswered();

private:
    QString path() const;
    void fillFields(const QVariantMap &settings);
    void rebuildRows();
    void choose(QSet<QString> ids);
    void showNotice(const QString &text);
    void answerManual(bool goOn);
    void finish(bool result);

    OrderApi *m_api;
    QVariantMap m_object;
    // Ids the page is limited to, an empty optional for the whole catalogue; m_scopeSize keeps its
    // count for scopeLine.
    std::optional<QSet<QString>> m_scope;
    int m_scopeSize = 0;
    bool m_fromPublication;
    Options m_options;
    RecordListModel *m_rowModel;

    // The last settings read or saved; their presence is what loaded() means, and dirty() compares
    // the fields with them.
    std::optional<QVariantMap> m_settings;
    bool m_switchOn = false;
    // The texts as edited, filled from settings by fillFields and sent as they stand by save.
    QString m_markup;
    QString m_tax;
    QString m_taxName;
    // The latest preview, its rows and the digest sent with apply; save and a non-publication
    // apply clear all three.
    bool m_hasPreview = false;
    QList<QVariantMap> m_previewRows;
    QString m_digest;
    // Ticked product ids, each taken from the shown rows; every change goes through choose, which
    // also clears m_clientKey.
    QSet<QString> m_chosen;
    // Empty until apply makes one; kept across failed retries of the same choice.
    QString m_clientKey;
    bool m_busy = false;
    QString m_error;
    QString m_notice;
    QTimer m_noticeTimer;
    // Set by editRates and cleared after a successful saveAndPreview; only scoped pages show a
    // difference.
    bool m_ratesEditing = false;
    // Set after the first scoped preview ticked the unpriced rows, so later previews do not tick
    // them again.
    bool m_autoChoiceDone = false;
    bool m_started = false;

    // State of the open manual-price question and the answer the waiting runConfirmApply reads.
    bool m_asksManual = false;
    bool m_manualGoOn = false;
    QString m_manualText;
    QStringList m_manualLines;

    // m_done makes finish work once; m_result is what openPricingPage returns.
    bool m_done = false;
    bool m_result = false;
};

// Pushes the page, loads it and waits until it closes: true when prices were
// applied from the publication dialog, false otherwise.
QCoro::Task<bool> openPricingPage(OrderApi *api, QVariantMap object, std::optional<QStringList> scope,
                                  bool fromPublication, PricingPage::Options options = {});

}
