#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace kovra {

// Raised inside a coroutine whose awaited object (a network reply, a dialog)
// or whose screen went away. It unwinds the frame so that its guards and
// cleanup run; nobody shows it to the user, and code that catches it touches
// nothing before checking its screen guard.
class OperationCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "the awaited object or its screen went away"; }
};

// Counts coroutine frames of the shared helpers (service exchanges, actions,
// screen relays) that have started and not yet ended. Tests read it to prove
// that nothing a screen started outlives it.
class LiveFrames
{
public:
    LiveFrames() noexcept { s_count.fetch_add(1, std::memory_order_relaxed); }
    ~LiveFrames() { s_count.fetch_sub(1, std::memory_order_relaxed); }
    LiveFrames(const LiveFrames &) = delete;
    LiveFrames &operator=(const LiveFrames &) = delete;

    static int count() noexcept { return s_count.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<int> s_count{0};
};

namespace detail {

// Resumes the waiting coroutine once: when `signal` fires, or when the sender
// is destroyed first. QCoro's own signal awaiter never resumes in the second
// case, which strands the frame for the life of the process. The state lives
// on the heap and copies share it: GCC 12 may copy an awaiter into the frame.
template<typename Sender, typename Signal>
class SignalOrGone
{
    struct State
    {
        QMetaObject::Connection fired;
        QMetaObject::Connection gone;
        bool signalled = false;
        ~State() { disconnectBoth(); }
        void disconnectBoth()
        {
            QObject::disconnect(fired);
            QObject::disconnect(gone);
        }
    };

public:
    SignalOrGone(Sender *sender, Signal signal)
        : m_sender(sender), m_signal(signal), m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        Sender *sender = m_sender.data();
        const std::weak_ptr<State> weak = m_state;
        auto settle = [weak, waiter](bool signalled) {
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return; // the waiting frame is already gone
            state->disconnectBoth();
            state->signalled = signalled;
            waiter.resume();
        };
        m_state->fired = QObject::connect(sender, m_signal, sender, [settle] { settle(true); });
        m_state->gone = QObject::connect(sender, &QObject::destroyed, [settle] { settle(false); });
    }

    // True when the signal came, false when the sender went away.
    bool await_resume() const noexcept { return m_state->signalled; }

private:
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::shared_ptr<State> m_state;
};

template<typename T>
struct RelayState
{
    std::coroutine_handle<> waiter;
    bool settled = false;
    bool cancelled = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    QMetaObject::Connection gone;
};

// `start` lives in this frame until the task ends: a coroutine lambda keeps
// its captures in its closure, not in its frame, so the closure must outlive
// the coroutine even when the screen that made it is gone.
template<typename T>
QCoro::Task<void> relay(std::function<QCoro::Task<T>()> start, std::shared_ptr<RelayState<T>> state)
{
    const LiveFrames frame;
    try {
        QCoro::Task<T> task = start();
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value = co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    if (state->settled)
        co_return; // the screen went away first; nobody waits for this any more
    state->settled = true;
    QObject::disconnect(state->gone);
    if (state->waiter)
        state->waiter.resume();
}

template<typename T>
class WhileAlive
{
public:
    WhileAlive(QObject *owner, std::function<QCoro::Task<T>()> start)
        : m_owner(owner), m_state(std::make_shared<RelayState<T>>())
    {
        // The relay starts at once and runs until the task ends, whether or
        // not anybody still waits; its frame then frees itself.
        relay<T>(std::move(start), m_state);
    }

    bool await_ready() const noexcept { return m_state->settled || m_owner.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        std::shared_ptr<RelayState<T>> state = m_state;
        m_state->gone = QObject::connect(m_owner.data(), &QObject::destroyed, [state] {
            if (state->settled)
                return;
            state->settled = true;
            state->cancelled = true;
            state->waiter.resume();
        });
    }

    T await_resume()
    {
        // An owner already gone when the await began gets no result either,
        // even when the task had one at once.
        if (m_owner.isNull()) {
            m_state->settled = true;
            m_state->cancelled = true;
        }
        if (m_state->cancelled)
            throw OperationCancelled();
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    QPointer<QObject> m_owner;
    std::shared_ptr<RelayState<T>> m_state;
};

}

// `auto finished = signalOrGone(reply, &QNetworkReply::finished);
// if (!co_await finished) ...`: true when the signal came, false when the
// sender was destroyed before it. Await it as a named variable, never inside
// a && or || condition: GCC 12 mishandles awaiter temporaries there.
template<typename Sender, typename Signal>
auto signalOrGone(Sender *sender, Signal signal)
{
    return detail::SignalOrGone<Sender, Signal>(sender, signal);
}

// `auto call = whileAlive(screen, task); co_await call;`: the task's result, or OperationCancelled
// the moment `owner` is destroyed. A screen that goes away is released at once
// instead of waiting for a call that may take minutes; the call itself still
// ends on its own (its answer, its deadline, or its client going away).
//
// The task of a member coroutine (its arguments live in its own frame):
template<typename T>
detail::WhileAlive<T> whileAlive(QObject *owner, QCoro::Task<T> task)
{
    auto shared = std::make_shared<QCoro::Task<T>>(std::move(task));
    return detail::WhileAlive<T>(owner, [shared]() mutable { return std::move(*shared); });
}

// A callable that starts the task (a coroutine lambda among them): it is kept
// until the task ends, so its captures stay valid after the owner is gone.
template<typename T>
detail::WhileAlive<T> whileAlive(QObject *owner, std::function<QCoro::Task<T>()> start)
{
    return detail::WhileAlive<T>(owner, std::move(start));
}

}
