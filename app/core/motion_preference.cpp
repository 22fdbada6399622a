/*
 * Keeps a process-wide reduced-motion flag, taken from an environment override or from the
 * desktop's GNOME animation setting. The system instance, built on first use, checks
 * KOVRA_REDUCED_MOTION first and stops there when it holds a recognised word. Otherwise it runs
 * gsettings without blocking at start and again each time the application becomes active. set
 * emits reducedChanged only when the value actually changes.
 */
#include "motion_preference.h"

#include "application_lifecycle.h"

#include <QProcess>
#include <QStandardPaths>

namespace kovra {

namespace {

class SystemMotionPreference : public MotionPreference
{
public:
    SystemMotionPreference()
    {
        // An unset or unrecognised override gives nullopt and falls through to the desktop
        // setting.
        if (const auto forced = reducedFromOverride(qgetenv("KOVRA_REDUCED_MOTION"))) {
            set(*forced);
            return;
        }
        m_gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        // Without gsettings on the path the flag stays false and is never read again.
        if (m_gsettings.isEmpty())
            return;
        readDesktop();
        connect(ApplicationLifecycle::system(), &ApplicationLifecycle::activeChanged, this, [this](bool active) {
            if (active)
                readDesktop();
        });
    }

private:
    // Asked without waiting: a desktop bus that hangs must not hold the window.
    void readDesktop()
    {
        // Only one query runs at a time; m_reading is cleared when the process finishes or fails
        // to start.
        if (m_reading)
            return;
        auto *process = new QProcess(this);
        m_reading = true;
        connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            m_reading = false;
            if (status == QProcess::NormalExit && code == 0) {
                // Output "true\n" trims to "true", animations on, so reduced becomes false; a
                // non-zero exit or unknown output leaves the flag as it was.
                if (const auto reduced = reducedFromAnimationsSwitch(process->readAllStandardOutput()))
                    set(*reduced);
            }
            process->deleteLater();
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            // A process that failed to start emits no finished signal, so its cleanup is done
            // here; a started one is cleaned up by the finished handler.
            if (error == QProcess::FailedToStart) {
                m_reading = false;
                process->deleteLater();
            }
        });
        process->start(m_gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                     QStringLiteral("enable-animations")});
    }

    QString m_gsettings;
    bool m_reading = false;
};

}

MotionPreference *MotionPreference::system()
{
    // Built once and never deleted, so the flag lives as long as the process.
    static SystemMotionPreference *shared = new SystemMotionPreference();
    return shared;
}

void MotionPreference::set(bool reduced)
{
    if (m_reduced == reduced)
        return;
    m_reduced = reduced;
    Q_EMIT reducedChanged(reduced);
}

std::optional<bool> MotionPreference::reducedFromAnimationsSwitch(QByteArrayView printed)
{
    const QByteArray value = printed.trimmed().toByteArray();
    if (value == "true")
        return false;
    if (value == "false")
        return true;
    return std::nullopt;
}

std::optional<bool> MotionPreference::reducedFromOverride(QByteArrayView value)
{
    // Case is ignored, so "YES" counts as true; any other word, empty included, gives nullopt.
    const QByteArray word = value.trimmed().toByteArray().toLower();
    if (word == "1" || word == "true" || word == "yes")
        return true;
    if (word == "0" || word == "false" || word == "no")
        return false;
    return std::nullopt;
}

}
