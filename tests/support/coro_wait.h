#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kovra::test {

// Runs a task to its end on a nested event loop and hands back its value, or
// the exception it raised, so that test tables can compare outcomes.
// (QCoro::waitFor never returns when the task throws.)
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

namespace detail {

template<typename T, typename Sink>
QCoro::Task<void> capture(QCoro::Task<T> task, Sink sink, std::exception_ptr &error, QEventLoop &loop, bool &done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            sink(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

}

template<typename T>
Outcome<T> wait(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    QEventLoop loop;
    bool done = false;
    auto runner = detail::capture(std::move(task), [&outcome](T value) { outcome.value = std::move(value); },
                                  outcome.error, loop, done);
    if (!done)
        loop.exec();
    return outcome;
}

inline std::exception_ptr waitVoid(QCoro::Task<void> task)
{
    std::exception_ptr error;
    QEventLoop loop;
    bool done = false;
    auto runner = detail::capture(std::move(task), [] {}, error, loop, done);
    if (!done)
        loop.exec();
    return error;
}

}
