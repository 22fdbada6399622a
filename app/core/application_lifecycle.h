#pragma once

#include <QObject>

namespace kovra {

// Tells when the application comes to the foreground (its window active) or
// leaves it. The real one follows Qt's application state; tests drive a double.
class ApplicationLifecycle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static ApplicationLifecycle *system();

Q_SIGNALS:
    void activeChanged(bool active);
};

}
