#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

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

// Owns a reply in a coroutine frame that its network manager may outlive or
// not: deleted later when the frame ends, unless the manager already took it
// down with itself.
class ReplyHolder
{
public:
    explicit ReplyHolder(QNetworkReply *reply) : m_reply(reply) {}
    ReplyHolder(const ReplyHolder &) = delete;
    ReplyHolder &operator=(const ReplyHolder &) = delete;
    ~ReplyHolder()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    QNetworkReply *get() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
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
