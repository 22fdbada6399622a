#pragma once

#include <QObject>

#include <optional>

namespace kovra {

// Whether the desktop asks applications to keep still: slides take no time
// and pulses stop. The system one reads KOVRA_REDUCED_MOTION when it is set
// ("1"/"true" or "0"/"false"), otherwise the desktop's own animation switch
// (GNOME's enable-animations through gsettings), again whenever the
// application comes back to the foreground. Tests drive a double with set().
class MotionPreference : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static MotionPreference *system();

    bool reduced() const { return m_reduced; }
    void set(bool reduced);

    // What a desktop switch's value means; nothing for a value it cannot be.
    static std::optional<bool> reducedFromAnimationsSwitch(QByteArrayView printed);
    static std::optional<bool> reducedFromOverride(QByteArrayView value);

Q_SIGNALS:
    void reducedChanged(bool reduced);

private:
    bool m_reduced = false;
};

}
