#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace kovra::servicetest {

// A loopback TCP proxy in front of the local service that can lose answers,
// as a network does when it fails after the service has done the work: a
// chosen request goes through to the service whole, the service's answer is
// read to its end and thrown away, and the caller's connection is closed
// without a byte of it. Everything else passes both ways unchanged, except
// the Host header, rewritten to the service's own address (the service
// answers no other). Runs on the thread's event loop, so the caller's awaits
// drive it.
//
// Qt's HTTP stack sends a request again by itself, POSTs included, when the
// connection closes before any answer came; so that the caller sees the
// failure, the proxy loses the answers to every matching request from the
// chosen one on until it is told to answer again.
class DroppingProxy : public QObject
{
public:
    // What a request is recognised by: its method, its target (path and
    // query) and its body.
    using Matcher = std::function<bool(const QByteArray &method, const QByteArray &target, const QByteArray &body)>;

    explicit DroppingProxy(quint16 servicePort, QObject *parent = nullptr);
    ~DroppingProxy() override;

    // Listens on a free port of 127.0.0.1.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    // Loses the answers to the `from`-th request from now on (1: the next
    // one) that `matches`, and to every matching one after it, until
    // answerAgain(); the others are answered.
    void loseAnswers(Matcher matches, int from = 1);
    void answerAgain() { m_matches = {}; }
    // Requests that matched since the last loseAnswers, the lost ones included.
    int matched() const { return m_matched; }
    // Answers lost so far.
    int dropped() const { return m_dropped; }

private:
    struct Link;

    void accept();
    void fromClient(Link *link);
    void fromService(Link *link);
    void close(Link *link);

    quint16 m_servicePort;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Link>> m_links;
    Matcher m_matches;
    int m_loseFrom = 0;
    int m_matched = 0;
    int m_dropped = 0;
};

} // namespace kovra::servicetest
