#pragma once

#include <QCoroTask>
#include <QObject>

#include <cmath>
#include <functional>
#include <memory>

namespace kovra {

// One position report of the platform.
struct PositionFix
{
    double lat = 0;
    double lon = 0;
    qint64 timestampMs = 0;  // when the fix was taken, ms since the Unix epoch
    double accuracy = NAN;   // horizontal, metres; NaN when unknown
    double speed = NAN;      // metres per second; NaN when unknown
    bool mocked = false;     // the platform says the position is simulated
};

// The platform's location service as the courier tracker uses it. The real
// one wraps Qt Positioning; the local product uses a simulated walk; tests
// drive a fake.
class PositionSource : public QObject
{
    Q_OBJECT

public:
    enum class Permission { Denied, DeniedForever, Granted };

    using QObject::QObject;

    // Whether the device has a location service at all (and it is on).
    virtual bool servicesEnabled() const = 0;
    virtual Permission permission() const = 0;
    // Asks once; the answer is the permission afterwards.
    virtual QCoro::Task<Permission> requestPermission() = 0;
    // Every update, high accuracy, no distance filter. `background` is kept
    // for the platforms that know it; the desktop never reports in the background.
    virtual void startUpdates(bool background) = 0;
    virtual void stopUpdates() = 0;

    // The source this build uses: the simulated walk when the build says so
    // (the local product), otherwise the system's default.
    static std::unique_ptr<PositionSource> createDefault();

Q_SIGNALS:
    void positionUpdated(const kovra::PositionFix &fix);
    void errorOccurred();
};

// Makes the source a CourierLocation uses; tests hand in their fake.
using PositionSourceFactory = std::function<std::unique_ptr<PositionSource>()>;

}
