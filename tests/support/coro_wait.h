#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace kovra::test {

// Runs a task to its end on the event loop and hands back its value, or the
// exception it raised, so that test tables can compare outcomes.
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename T>
Outcome<T> wait(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = QCoro::waitFor(std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

inline std::exception_ptr waitVoid(QCoro::Task<void> task)
{
    try {
        QCoro::waitFor(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}
