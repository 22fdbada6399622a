#pragma once

#include <QNetworkReply>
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

// Aborts a reply from the event loop: aborting inside one of its own signals
// would resume, and end, the coroutine waiting for it while that signal is
// still being handled. A reply that already finished or failed is left alone.
inline void abortLater(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
                reply->abort();
        },
        Qt::QueuedConnection);
}

}
