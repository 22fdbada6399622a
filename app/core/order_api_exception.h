#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace kovra {

// The one error type shown to users: a Russian sentence and, when the service
// sent one, its machine-readable code.
class OrderApiException : public std::exception
{
public:
    explicit OrderApiException(QString message, std::optional<QString> code = std::nullopt)
        : m_message(std::move(message)), m_code(std::move(code)), m_what(m_message.toStdString())
    {
    }

    const QString &message() const noexcept { return m_message; }
    const std::optional<QString> &code() const noexcept { return m_code; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::optional<QString> m_code;
    std::string m_what;
};

inline const QString kSessionExpiredMessage =
    QStringLiteral("Сессия истекла или отозвана. Войдите снова.");

// The session the call was made with is gone; background work stops on it.
class SessionExpiredException : public OrderApiException
{
public:
    SessionExpiredException() : OrderApiException(kSessionExpiredMessage) {}
};

// A response that is missing a key the client needs, or has it with the wrong
// type. Deliberately not an OrderApiException: screens show their own text.
class ResponseShapeError : public std::exception
{
public:
    explicit ResponseShapeError(const char *what) : m_what(what) {}
    const char *what() const noexcept override { return m_what; }

private:
    const char *m_what;
};

}
