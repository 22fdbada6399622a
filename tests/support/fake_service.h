#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace kovra::test {

// One request as the fake service received it.
struct RecordedRequest
{
    QByteArray method;
    QString target; // path and query as sent, e.g. "/kovra/api/auth/login"
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// The request line and headers of one HTTP/1.1 request head (the bytes
// before the empty line). Shared by the scripted servers of the tests.
RecordedRequest readRequestHead(const QByteArray &head);

// How the fake answers one request; it can answer well or badly.
struct Answer
{
    enum class Mode {
        Normal,   // head and the whole body, then close
        Truncate, // announce more bytes than are sent, then close
        Trickle,  // head at once, then the body one byte per interval
        Silent,   // read the request, never answer
        Reset,    // read the request, then drop the connection
    };

    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json; charset=utf-8";
    Mode mode = Mode::Normal;
    int trickleIntervalMs = 50;
    int delayMs = 0; // wait this long before answering
    bool held = false; // keep the answer until the test releases it
    QList<QPair<QByteArray, QByteArray>> extraHeaders;

    static Answer json(int status, const QByteArray &body)
    {
        Answer a;
        a.status = status;
        a.body = body;
        return a;
    }
    static Answer of(Mode mode) { Answer a; a.mode = mode; return a; }
};

// A scripted HTTP/1.1 service on 127.0.0.1 that records everything it
// receives. Answers come from the queue in order; when the queue is empty the
// handler (if set) or the default answer is used.
class FakeService : public QObject
{
    Q_OBJECT

public:
    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    quint16 port() const { return m_server.serverPort(); }
    QString origin() const;   // "http://127.0.0.1:PORT"
    QString baseUrl() const;  // origin + "/kovra/api/"

    void enqueue(const Answer &answer) { m_queue.append(answer); }
    void setDefault(const Answer &answer) { m_default = answer; }
    void setHandler(std::function<Answer(const RecordedRequest &)> handler) { m_handler = std::move(handler); }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    // Sends every answer kept back with `held`, in the order they were asked for.
    void releaseHeld();
    int heldCount() const { return int(m_held.size()); }
    void clearRequests() { m_requests.clear(); }

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Answer &answer);
    void send(QTcpSocket *socket, const Answer &answer);

    QTcpServer m_server;
    QList<Answer> m_queue;
    Answer m_default;
    std::function<Answer(const RecordedRequest &)> m_handler;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, Answer>> m_held;
};

}
