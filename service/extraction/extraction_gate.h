#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace kovra::service {

// Admits extractions: at most `hourlyLimit` per account in any rolling
// window of `windowMs`, and one at a time across the whole service (the
// worker that reads texts has one seat). An extraction is counted when it
// is admitted, so a refused one costs the account nothing.
class ExtractionGate
{
public:
    using Clock = std::function<qint64()>; // milliseconds

    static constexpr int kHourlyLimit = 30;
    static constexpr qint64 kWindowMs = 60 * 60 * 1000;

    enum class Answer { Admitted, HourlyLimit, Busy };

    explicit ExtractionGate(Clock clock, int hourlyLimit = kHourlyLimit, qint64 windowMs = kWindowMs);

    // Admits one extraction for the account, which must then finish().
    Answer tryStart(const QString &accountId);
    void finish();
    bool running() const { return m_running; }

    // Holds the seat of an admitted extraction until it goes out of scope.
    class Seat
    {
    public:
        explicit Seat(ExtractionGate &gate) : m_gate(&gate) {}
        ~Seat()
        {
            if (m_gate)
                m_gate->finish();
        }
        Seat(Seat &&other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
        Seat(const Seat &) = delete;
        Seat &operator=(const Seat &) = delete;
        Seat &operator=(Seat &&) = delete;

    private:
        ExtractionGate *m_gate;
    };

private:
    void forgetOld(qint64 now);

    Clock m_clock;
    int m_hourlyLimit;
    qint64 m_windowMs;
    bool m_running = false;
    QHash<QString, QList<qint64>> m_started; // account → admission times in the window, oldest first
};

} // namespace kovra::service
