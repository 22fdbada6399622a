/*
 * Decides from scroll reports whether the compact bars are hidden. scrolled sums the deltas in one
 * direction. A sum of 36 or more hides the bars and one of -24 or less shows them. Section
 * changes, an opening keyboard and positions near the top reset the sum and show the bars. Each
 * state change emits the single changed signal.
 */
#include "compact_chrome.h"

#include "core/motion_preference.h"

namespace kovra {

CompactChrome::CompactChrome(QObject *parent) : CompactChrome(MotionPreference::system(), parent) {}

CompactChrome::CompactChrome(MotionPreference *motion, QObject *parent) : QObject(parent)
{
    if (motion) {
        m_reducedMotion = motion->reduced();
        // Later desktop preference changes go through the same setter as QML writes, so either may
        // set the value last.
        connect(motion, &MotionPreference::reducedChanged, this, &CompactChrome::setReducedMotion);
    }
}

void CompactChrome::setKeyboardOpen(bool open)
{
    if (m_keyboardOpen == open)
        return;
    m_keyboardOpen = open;
    // Closing the keyboard does not hide the bars again; only new scrolling can.
    if (open)
        show();
    Q_EMIT changed();
}

void CompactChrome::setSection(int section)
{
    if (m_section == section)
        return;
    m_section = section;
    show();
    Q_EMIT changed();
}

void CompactChrome::setReducedMotion(bool reduced)
{
    if (m_reducedMotion != reduced) {
        m_reducedMotion = reduced;
        Q_EMIT changed();
    }
}

void CompactChrome::show()
{
    m_accumulator = 0;
    if (m_hidden) {
        m_hidden = false;
        Q_EMIT changed();
    }
}

void CompactChrome::scrolled(qreal position, qreal delta, bool overscroll)
{
    // While the keyboard is open, scrolling neither hides nor shows the bars and the sum is not
    // touched.
    if (m_keyboardOpen)
        return;
    if (position <= kTopZone) {
        show();
        return;
    }
    // Zero and overscroll deltas change nothing, so a bounce at the bottom cannot flip the bars.
    if (delta == 0 || overscroll)
        return;
    // A change of direction starts counting afresh.
    if (m_accumulator == 0 || (delta > 0) != (m_accumulator > 0))
        m_accumulator = 0;
    m_accumulator += delta;
    // For example, deltas 20 and 20 sum to 40, so the bars hide and the sum restarts. Then -10 and
    // -15 sum to -25, which is at or below -24, so they show again.
    if (!m_hidden && m_accumulator >= kHideAfter) {
        m_accumulator = 0;
        m_hidden = true;
        Q_EMIT changed();
    } else if (m_hidden && m_accumulator <= kShowAfter) {
        show();
    }
}

}
