#pragma once

#include <QObject>
#include <QPointer>

namespace kovra {

// Taken before an await: after it, `current()` tells whether the screen still
// exists and whether what it asked for is still what it shows (its generation
// counter has not moved). Every screen checks this before touching state.
class ScreenGuard
{
public:
    explicit ScreenGuard(QObject *screen, const quint64 *generation = nullptr)
        : m_screen(screen), m_generation(generation), m_taken(generation ? *generation : 0)
    {
    }

    bool alive() const { return !m_screen.isNull(); }
    bool current() const { return alive() && (!m_generation || *m_generation == m_taken); }

private:
    QPointer<QObject> m_screen;
    const quint64 *m_generation; // lives in the screen; read only while it is alive
    quint64 m_taken;
};

}
