#pragma once

#include <QObject>

namespace kovra {

// For owning a QObject (a network reply) in a coroutine frame: it is deleted
// from the event loop, never inside a signal it may still be emitting.
struct LaterDeleter
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

}
