#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kovra {

class ApplicationLifecycle;
class MotionPreference;

// The pulse of a product's catalogue status: online dots dim and brighten
// every 900 ms, but only while someone can see them. Off screen, in a hidden
// section, on a covered page, in the background or with animations off, no
// timer runs and the dot stays fully opaque.
class CatalogStatusDot : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool online MEMBER m_online WRITE setOnline NOTIFY inputsChanged)
    Q_PROPERTY(bool onScreen MEMBER m_onScreen WRITE setOnScreen NOTIFY inputsChanged)
    Q_PROPERTY(bool muted MEMBER m_muted WRITE setMuted NOTIFY inputsChanged)
    Q_PROPERTY(bool pageCurrent MEMBER m_pageCurrent WRITE setPageCurrent NOTIFY inputsChanged)
    Q_PROPERTY(bool animationsDisabled MEMBER m_animationsDisabled WRITE setAnimationsDisabled NOTIFY inputsChanged)
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY stateChanged)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY stateChanged)

public:
    static constexpr int kPeriodMs = 900;

    explicit CatalogStatusDot(QObject *parent = nullptr);
    // With other lifecycle and motion sources (tests).
    CatalogStatusDot(ApplicationLifecycle *lifecycle, MotionPreference *motion, QObject *parent);

    void setOnline(bool value) { set(m_online, value); }
    void setOnScreen(bool value) { set(m_onScreen, value); }
    void setMuted(bool value) { set(m_muted, value); }
    void setPageCurrent(bool value) { set(m_pageCurrent, value); }
    void setAnimationsDisabled(bool value) { set(m_animationsDisabled, value); }

    bool pulsing() const { return m_timer.isActive(); }
    qreal opacity() const { return m_opacity; }

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    void set(bool &field, bool value);
    void evaluate();

    bool m_online = false;
    bool m_onScreen = false;
    bool m_muted = false;
    bool m_pageCurrent = true;
    bool m_animationsDisabled = false;
    bool m_platformStill = false; // the desktop asks for no animations
    bool m_foreground = true;
    qreal m_opacity = 1.0;
    QTimer m_timer;
};

}
