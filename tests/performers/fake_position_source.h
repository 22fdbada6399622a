/*
 * Stands in for the platform location service. A test sets the public fields to choose whether
 * services are on and which permission is held or granted. The fake counts permission requests and
 * update starts, and it pushes fixes or errors through the source's own signals with send and
 * fail.
 */
#pragma once

#include "performers/position_source.h"

namespace kovra::test {

// A location service the test drives by hand.
class FakePositionSource : public PositionSource
{
public:
    bool enabled = true;
    Permission current = Permission::Granted;
    Permission afterRequest = Permission::Granted;
    int requests = 0;
    bool running = false;
    int starts = 0;

    bool servicesEnabled() const override { return enabled; }
    Permission permission() const override { return current; }
    QCoro::Task<Permission> requestPermission() override
    {
        ++requests;
        // A request replaces the current permission with afterRequest, so later permission() calls
        // report the scripted grant or denial.
        current = afterRequest;
        co_return current;
    }
    void startUpdates(bool) override
    {
        running = true;
        ++starts;
    }
    void stopUpdates() override { running = false; }

    void send(const PositionFix &fix) { Q_EMIT positionUpdated(fix); }
    void fail() { Q_EMIT errorOccurred(); }
};

}
