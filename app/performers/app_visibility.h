#pragma once

#include <QObject>

namespace kovra {

// Tells when the application is hidden or suspended by the system. Losing
// the focus to another window is neither: a courier who glances at a
// messenger keeps reporting. The real one follows Qt's application state;
// tests drive a double.
class AppVisibility : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static AppVisibility *system();

Q_SIGNALS:
    void hidden();
};

}
