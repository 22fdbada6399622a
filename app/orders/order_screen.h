#pragma once

#include "core/order_api.h"
#include "core/order_extraction.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace kovra {

// "Заявка с ИИ": the user describes a job in their own words and the service
// turns it into parameters, quoted dimensions and ranges, and the questions
// to settle before a performer can be looked for. Nothing is sent to anybody
// from here.
class OrderScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a section of the workspace")

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY textChanged)
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY textChanged)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(int elapsed READ elapsed NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QStringList exampleLabels READ exampleLabels CONSTANT)
    // The result panel.
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString marker READ marker NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool offer READ offer NOTIFY changed)
    Q_PROPERTY(QVariantList parameters READ parameters NOTIFY changed)
    Q_PROPERTY(QString dimensions READ dimensions NOTIFY changed)
    Q_PROPERTY(QString ranges READ ranges NOTIFY changed)
    Q_PROPERTY(QStringList questions READ questions NOTIFY changed)

public:
    static constexpr int kMaxCodePoints = 1000;

    struct Options
    {
        std::chrono::milliseconds tick{1000}; // the elapsed-seconds counter
    };

    OrderScreen(OrderApi *api, Options options, QObject *parent = nullptr);
    explicit OrderScreen(OrderApi *api, QObject *parent = nullptr) : OrderScreen(api, Options{}, parent) {}
    ~OrderScreen() override;

    QString text() const { return m_text; }
    // The field's edit handler: a shown result or error goes at the first keystroke.
    void setText(const QString &text);
    QString counter() const;
    bool overLimit() const;
    bool running() const { return m_running; }
    int elapsed() const { return m_elapsed; }
    QString buttonText() const;
    QString error() const { return m_error; }
    QStringList exampleLabels() const;
    bool tickRunning() const { return m_tick.isActive(); }

    bool hasResult() const { return m_extraction.has_value(); }
    const std::optional<OrderExtraction> &extraction() const { return m_extraction; }
    QString emptyTitle() const;
    QString marker() const;
    bool ready() const { return m_extraction && m_extraction->readyForMatching; }
    bool offer() const { return m_extraction && m_extraction->isOffer(); }
    QVariantList parameters() const;
    QString dimensions() const;
    QString ranges() const;
    QStringList questions() const;

    // How a parameter's value is written: "Не указано" for null.
    static QString parameterLabel(const QString &key);
    static QString parameterText(const QString &key, const QVariant &value);

    // "Разобрать заявку"; awaitable by tests.
    QCoro::Task<void> _extract();
    Q_INVOKABLE void extract() { _extract(); }
    // Fills in the sample of that chip.
    Q_INVOKABLE void _example(int index);
    // "Уточнить текст и разобрать снова".
    Q_INVOKABLE void refine() { Q_EMIT focusRequested(); }

Q_SIGNALS:
    void changed();
    void textChanged();
    // The view moves the keyboard focus into the description, or out of it.
    void focusRequested();
    void focusReleased();

private:
    OrderApi *m_api;
    QString m_text;
    std::optional<OrderExtraction> m_extraction;
    QString m_error;
    bool m_running = false;
    int m_elapsed = 0;
    QTimer m_tick;
};

}
