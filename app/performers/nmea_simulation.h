#pragma once

#include "position_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QTimer>

#include <chrono>

class QNmeaPositionInfoSource;

namespace kovra {

// A walk along Chui Avenue in central Bishkek, out and back, at walking
// speed with a stop at the far end: where the walker is after `seconds`.
class NmeaTrack
{
public:
    struct Point
    {
        double lat;
        double lon;
        double speed; // m/s
    };

    static constexpr double kWalkingSpeed = 1.4;
    static constexpr double kStopSeconds = 40;

    NmeaTrack();
    Point at(double seconds) const;
    double periodSeconds() const { return 2 * m_lengthM / kWalkingSpeed + kStopSeconds; }

    // The two sentences of one fix (RMC with date, speed; GGA with the
    // accuracy's dilution), stamped with `time`.
    static QByteArray sentences(const Point &point, const QDateTime &time);

private:
    QList<QPair<double, double>> m_points;
    QList<double> m_legs;
    double m_lengthM = 0;
};

// A read-only stream that hands out what was appended to it, for the NMEA
// reader to parse as if it came from a receiver.
class NmeaFeed : public QIODevice
{
    Q_OBJECT

public:
    using QIODevice::QIODevice;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() + QIODevice::bytesAvailable(); }
    bool canReadLine() const override { return m_data.contains('\n') || QIODevice::canReadLine(); }
    void append(const QByteArray &bytes);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
};

// The simulated receiver: once a second it generates the walk's sentences
// stamped with the current time (so the fixes are fresh, not replayed from a
// recording) and feeds them through Qt's NMEA reader. Its fixes say they are
// simulated; the service accepts them only for accounts allowed to test.
class NmeaSimulationSource : public PositionSource
{
    Q_OBJECT

public:
    explicit NmeaSimulationSource(std::chrono::milliseconds tick = std::chrono::seconds(1), QObject *parent = nullptr);
    ~NmeaSimulationSource() override;

    bool servicesEnabled() const override { return true; }
    Permission permission() const override { return Permission::Granted; }
    QCoro::Task<Permission> requestPermission() override;
    void startUpdates(bool background) override;
    void stopUpdates() override;

private:
    void generate();

    NmeaTrack m_track;
    NmeaFeed *m_feed;
    QNmeaPositionInfoSource *m_reader;
    QTimer m_tick;
    qint64 m_startedMs = 0;
};

}
