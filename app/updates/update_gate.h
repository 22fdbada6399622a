#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace kovra {

class ApplicationLifecycle;
class Navigation;
class UpdateService;

// Around the whole client: keeps the update checks going (at start, every
// five minutes and on return to the foreground) and decides when the
// one-line banner for a newer release shows.
class UpdateGate : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)

public:
    struct Options
    {
        std::chrono::milliseconds period{300'000};
        UpdateService *service = nullptr;          // the shared one when null
        Navigation *navigation = nullptr;          // the window's stack when null
        ApplicationLifecycle *lifecycle = nullptr; // the system's when null
    };

    explicit UpdateGate(QObject *parent = nullptr);
    UpdateGate(Options options, QObject *parent = nullptr);
    ~UpdateGate() override;

    void classBegin() override {}
    void componentComplete() override { start(); }
    void start();

    // Every condition: checks on, a newer release, not dismissed, and nothing
    // opened above the screen that holds the gate. (No on-screen keyboard
    // covers a desktop window.)
    bool bannerShown() const;
    QString bannerText() const;
    UpdateService *service() const { return m_options.service; }

    // "Подробнее": the update page over everything, with the same service.
    Q_INVOKABLE void openDetails();
    // The close button ("Позже").
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    void checkIfForeground();

    Options m_options;
    QTimer m_timer;
    bool m_foreground = true;
    bool m_started = false;
};

}
