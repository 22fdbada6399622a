#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kovra {

class MotionPreference;

// When the workspace's floating bars slide away: hidden after 36 of scrolling
// down, shown again after 24 up or near the top, shown on every section
// change and whenever the keyboard opens. The view reports the outermost
// vertical scrolling; it never consumes it.
class CompactChrome : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool keyboardOpen READ keyboardOpen WRITE setKeyboardOpen NOTIFY changed)
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
    Q_PROPERTY(bool hidden READ hidden NOTIFY changed)
    // Hidden panels slide out only while the keyboard is closed.
    Q_PROPERTY(bool panelsHidden READ panelsHidden NOTIFY changed)
    Q_PROPERTY(bool navigationShown READ navigationShown NOTIFY changed)
    Q_PROPERTY(int slideDuration READ slideDuration NOTIFY changed)

public:
    static constexpr qreal kTopZone = 8;
    static constexpr qreal kHideAfter = 36;
    static constexpr qreal kShowAfter = -24;

    // Follows the desktop's motion preference (reducedMotion may still be set).
    explicit CompactChrome(QObject *parent = nullptr);
    CompactChrome(MotionPreference *motion, QObject *parent);

    bool keyboardOpen() const { return m_keyboardOpen; }
    void setKeyboardOpen(bool open);
    int section() const { return m_section; }
    void setSection(int section);
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool reduced);
    bool hidden() const { return m_hidden; }
    bool panelsHidden() const { return m_hidden && !m_keyboardOpen; }
    bool navigationShown() const { return !m_keyboardOpen; }
    int slideDuration() const { return m_reducedMotion ? 0 : 180; }
    qreal accumulated() const { return m_accumulator; }

    // One scroll notification: the position from the top, the change since
    // the last one, and whether it is overscroll.
    Q_INVOKABLE void scrolled(qreal position, qreal delta, bool overscroll);

Q_SIGNALS:
    void changed();

private:
    void show();

    bool m_keyboardOpen = false;
    int m_section = 0;
    bool m_reducedMotion = false;
    bool m_hidden = false;
    qreal m_accumulator = 0;
};

}
