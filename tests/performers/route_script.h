#pragma once

#include "fake_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <functional>

namespace kovra::test {

inline QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The route the fake service draws for a request: from the pickup through
// the midpoint to the dropoff, 3420 m and 725 s, so that each answer shows
// which points it was asked for.
inline Answer straightRoute(const QJsonObject &asked)
{
    const double pLat = asked.value(QLatin1String("pickup_lat")).toDouble();
    const double pLon = asked.value(QLatin1String("pickup_lon")).toDouble();
    const double dLat = asked.value(QLatin1String("dropoff_lat")).toDouble();
    const double dLon = asked.value(QLatin1String("dropoff_lon")).toDouble();
    const QJsonObject route{
        {QLatin1String("geometry"), QJsonArray{QJsonArray{pLat, pLon}, QJsonArray{(pLat + dLat) / 2, (pLon + dLon) / 2},
                                               QJsonArray{dLat, dLon}}},
        {QLatin1String("distance_m"), 3420},
        {QLatin1String("duration_s"), 725}};
    return Answer::json(200, QJsonDocument(route).toJson(QJsonDocument::Compact));
}

// Answers "performers/route" through `route` (the straight route unless a
// test says otherwise) and everything else through `other` (404 when unset).
class RouteScript
{
public:
    explicit RouteScript(FakeService &fake) : m_fake(fake)
    {
        fake.setHandler([this](const RecordedRequest &request) {
            if (request.target.endsWith(QLatin1String("/performers/route")))
                return route(bodyOf(request));
            if (other)
                return other(request);
            return Answer::json(404, R"({"error":"not_found"})");
        });
    }

    std::function<Answer(const QJsonObject &)> route = straightRoute;
    std::function<Answer(const RecordedRequest &)> other;

    // The bodies of the route requests received so far, in order.
    QList<QJsonObject> routeRequests() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : m_fake.requests()) {
            if (request.target.endsWith(QLatin1String("/performers/route")))
                bodies.append(bodyOf(request));
        }
        return bodies;
    }

private:
    FakeService &m_fake;
};

}
