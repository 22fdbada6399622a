#pragma once

#include <QString>

#include <exception>

namespace kovra::service {

// A refusal that reaches the caller as {"error": code} with an HTTP status.
// Handlers throw it; the router turns it into the answer.
class ApiError : public std::exception
{
public:
    ApiError(int status, const char *code) : m_status(status), m_code(QString::fromLatin1(code)) {}

    int status() const noexcept { return m_status; }
    const QString &code() const noexcept { return m_code; }
    const char *what() const noexcept override { return "kovra api error"; }

private:
    int m_status;
    QString m_code;
};

[[noreturn]] inline void fail(int status, const char *code)
{
    throw ApiError(status, code);
}

} // namespace kovra::service
