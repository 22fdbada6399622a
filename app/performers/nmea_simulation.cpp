/*
 * Produces simulated GPS fixes. NmeaTrack turns elapsed seconds into a point on a fixed polyline
 * walked out and back with a pause, and sentences encodes that point as one RMC and one GGA
 * sentence. NmeaFeed buffers those bytes as a sequential device, and NmeaSimulationSource appends
 * a new pair on each tick and re-emits the fixes that Qt's NMEA reader parses from them.
 * createDefault chooses between this source and the system one at build time.
 */
#include "nmea_simulation.h"

#include "system_position_source.h"

#include <QGeoPositionInfo>
#include <QNmeaPositionInfoSource>

#include <cmath>

namespace kovra {

namespace {

constexpr double kEarthRadiusM = 6371008.8;
// 1 m/s is about 1.944 knots, so walking speed 1.4 m/s is written as 2.72.
constexpr double kMetresPerSecondInKnots = 1.0 / 0.514444;
// The accuracy the simulated receiver claims: HDOP × this range error.
constexpr double kRangeErrorM = 5.0;
// With the range error above, the reader reports 0.9 × 5.0 = 4.5 m.
constexpr double kHdop = 0.9;

double distanceM(double lat1, double lon1, double lat2, double lon2)
{
    const double rad = M_PI / 180.0;
    // Equirectangular approximation: the longitude difference is scaled by the cosine of the mean
    // latitude, which is good enough for legs of a few hundred metres.
    const double x = (lon2 - lon1) * rad * std::cos((lat1 + lat2) / 2 * rad);
    const double y = (lat2 - lat1) * rad;
    return std::sqrt(x * x + y * y) * kEarthRadiusM;
}

// "ddmm.mmmm" / "dddmm.mmmm" with the hemisphere letter.
QByteArray angle(double degrees, int degreeDigits, char positive, char negative)
{
    const char hemisphere = degrees < 0 ? negative : positive;
    degrees = std::abs(degrees);
    // For 42.87665: whole 42, minutes 0.87665 × 60 = 52.599, giving 4252.5990,N; for 74.599 with
    // three digits, 07435.9400,E.
    const int whole = int(degrees);
    const double minutes = (degrees - whole) * 60.0;
    // Padding to seven keeps minutes below ten two-digit, for example 5.1234 becomes 05.1234.
    return QByteArray::number(whole).rightJustified(degreeDigits, '0')
           + QByteArray::number(minutes, 'f', 4).rightJustified(7, '0') + ',' + hemisphere;
}

QByteArray withChecksum(const QByteArray &body)
{
    // XOR of every byte between $ and *, written as two upper-case hex digits, so 0x0a becomes 0A.
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

}

NmeaTrack::NmeaTrack()
    : m_points({{42.87665, 74.59900}, {42.87672, 74.60150}, {42.87680, 74.60420}, {42.87690, 74.60750}})
{
    // There is one leg fewer than points; at relies on this when it indexes point i + 1.
    for (qsizetype i = 1; i < m_points.size(); ++i) {
        const double leg = distanceM(m_points[i - 1].first, m_points[i - 1].second, m_points[i].first,
                                     m_points[i].second);
        m_legs.append(leg);
        m_lengthM += leg;
    }
}

NmeaTrack::Point NmeaTrack::at(double seconds) const
{
    const double walk = m_lengthM / kWalkingSpeed;
    // Negative times count as 0, and later times wrap around one full out-and-back period.
    double t = std::fmod(std::max(0.0, seconds), periodSeconds());
    double along = 0;
    double speed = kWalkingSpeed;
    // Phases: out for walk seconds, stopped at the far end with speed 0, then back. The return
    // speed stays positive. With a 600 m track, walk is about 428.6 s; t = 500 gives along = 600 −
    // (500 − 428.6 − 40) × 1.4 ≈ 556 m.
    if (t < walk) {
        along = t * kWalkingSpeed;
    } else if (t < walk + kStopSeconds) {
        along = m_lengthM;
        speed = 0;
    } else {
        along = m_lengthM - (t - walk - kStopSeconds) * kWalkingSpeed;
    }
    for (qsizetype i = 0; i < m_legs.size(); ++i) {
        // The last leg takes any remainder, and clamping f keeps the point on it.
        if (along <= m_legs[i] || i == m_legs.size() - 1) {
            const double f = m_legs[i] > 0 ? std::clamp(along / m_legs[i], 0.0, 1.0) : 0.0;
            const auto &a = m_points[i];
            const auto &b = m_points[i + 1];
            return {a.first + (b.first - a.first) * f, a.second + (b.second - a.second) * f, speed};
        }
        along -= m_legs[i];
    }
    return {m_points.last().first, m_points.last().second, speed};
}

QByteArray NmeaTrack::sentences(const Point &point, const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    // The format gives ten characters; keeping nine leaves two decimals, so 12:34:56.789 becomes
    // 123456.78.
    const QByteArray clock = utc.time().toString(QStringLiteral("hhmmss.zzz")).left(9).toLatin1();
    const QByteArray date = utc.date().toString(QStringLiteral("ddMMyy")).toLatin1();
    const QByteArray lat = angle(point.lat, 2, 'N', 'S');
    const QByteArray lon = angle(point.lon, 3, 'E', 'W');
    const QByteArray knots = QByteArray::number(point.speed * kMetresPerSecondInKnots, 'f', 2);
    const QByteArray rmc = "GPRMC," + clock + ",A," + lat + ',' + lon + ',' + knots + ",90.0," + date + ",,,A";
    // Fix quality, satellite count and altitude are fixed values; only the HDOP comes from the
    // constant.
    const QByteArray gga = "GPGGA," + clock + ',' + lat + ',' + lon + ",1,08," + QByteArray::number(kHdop, 'f', 1)
                           + ",760.0,M,0.0,M,,";
    return withChecksum(rmc) + withChecksum(gga);
}

void NmeaFeed::append(const QByteArray &bytes)
{
    m_data.append(bytes);
    Q_EMIT readyRead();
}

qint64 NmeaFeed::readData(char *data, qint64 maxSize)
{
    // Hands out at most maxSize bytes and removes them from the buffer.
    const qint64 count = std::min<qint64>(maxSize, m_data.size());
    std::memcpy(data, m_data.constData(), size_t(count));
    m_data.remove(0, count);
    return count;
}

NmeaSimulationSource::NmeaSimulationSource(std::chrono::milliseconds tick, QObject *parent)
    : PositionSource(parent),
      m_feed(new NmeaFeed(this)),
      m_reader(new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode, this))
{
    // The device is opened before the reader is attached to it.
    m_feed->open(QIODevice::ReadOnly);
    m_reader->setUserEquivalentRangeError(kRangeErrorM);
    m_reader->setDevice(m_feed);
    connect(m_reader, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
        if (info.isValid())
            Q_EMIT positionUpdated(fixFromQt(info, true));
    });
    connect(m_reader, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        if (error != QGeoPositionInfoSource::NoError)
            Q_EMIT errorOccurred();
    });
    m_tick.setInterval(tick);
    connect(&m_tick, &QTimer::timeout, this, &NmeaSimulationSource::generate);
}

NmeaSimulationSource::~NmeaSimulationSource() = default;

QCoro::Task<PositionSource::Permission> NmeaSimulationSource::requestPermission()
{
    co_return Permission::Granted;
}

void NmeaSimulationSource::startUpdates(bool)
{
    if (m_tick.isActive())
        return;
    // Set only on the first start, so after a stop and restart the walk continues from wall-clock
    // time since that first start.
    if (m_startedMs == 0)
        m_startedMs = QDateTime::currentMSecsSinceEpoch();
    m_reader->startUpdates();
    m_tick.start();
    // Generates at once, so the first fix does not wait a full tick.
    generate();
}

void NmeaSimulationSource::stopUpdates()
{
    m_tick.stop();
    m_reader->stopUpdates();
}

void NmeaSimulationSource::generate()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double elapsed = double(now.toMSecsSinceEpoch() - m_startedMs) / 1000.0;
    m_feed->append(NmeaTrack::sentences(m_track.at(elapsed), now));
}

std::unique_ptr<PositionSource> PositionSource::createDefault()
{
#ifdef KOVRA_SIMULATED_GPS
    return std::make_unique<NmeaSimulationSource>();
#else
    return std::make_unique<SystemPositionSource>();
#endif
}

}
