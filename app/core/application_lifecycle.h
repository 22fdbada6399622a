#pragma once

#include <QObject>

namespace kovra {

// Whether the application is in the foreground (its window active). The real
// one follows Qt's application state; tests drive a double.
class ApplicationLifecycle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool active() const = 0;

    static ApplicationLifecycle *system();

Q_SIGNALS:
    void activeChanged(bool active);
};

}
