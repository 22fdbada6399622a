/*
 * Drives a status dot's pulse. A repeating timer flips the opacity between 1.0 and 0.55, and it
 * runs only while every input allows it. The bool setters, the lifecycle's activeChanged and the
 * motion preference's reducedChanged all funnel into evaluate, which starts or stops the timer.
 */
#include "catalog_status_dot.h"

#include "core/application_lifecycle.h"
#include "core/motion_preference.h"

namespace kovra {

CatalogStatusDot::CatalogStatusDot(QObject *parent)
    : CatalogStatusDot(ApplicationLifecycle::system(), MotionPreference::system(), parent)
{
}

CatalogStatusDot::CatalogStatusDot(ApplicationLifecycle *lifecycle, MotionPreference *motion, QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Each tick flips 1.0 to 0.55 or 0.55 back to 1.0, so one dim-and-brighten cycle takes two
        // periods, 1800 ms.
        m_opacity = m_opacity < 1.0 ? 1.0 : 0.55;
        Q_EMIT stateChanged();
    });
    if (lifecycle) {
        connect(lifecycle, &ApplicationLifecycle::activeChanged, this, [this](bool active) {
            m_foreground = active;
            evaluate();
        });
    }
    if (motion) {
        m_platformStill = motion->reduced();
        connect(motion, &MotionPreference::reducedChanged, this, [this](bool reduced) {
            m_platformStill = reduced;
            evaluate();
        });
    }
}

void CatalogStatusDot::set(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT inputsChanged();
    evaluate();
}

void CatalogStatusDot::evaluate()
{
    const bool run = m_online && m_onScreen && m_foreground && !m_animationsDisabled && !m_platformStill && !m_muted && m_pageCurrent;
    // Only a change in the run decision acts and emits stateChanged, so repeated input changes
    // with the same outcome cost nothing.
    if (run == m_timer.isActive())
        return;
    if (run) {
        m_timer.start();
    } else {
        m_timer.stop();
        // Stopping resets the opacity, so a dot halted mid-dim is never left at 0.55.
        m_opacity = 1.0;
    }
    Q_EMIT stateChanged();
}

}
