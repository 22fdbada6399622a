#pragma once

#include "http/error_codes.h"

#include <exception>

namespace kovra::service {

// A refusal that reaches the caller as {"error": code} with an HTTP status.
// Handlers throw it; the router turns it into the answer. Its code is one of
// the declared Errors.
class ApiError : public std::exception
{
public:
    ApiError(int status, ErrorCode code) : m_status(status), m_code(code) {}

    int status() const noexcept { return m_status; }
    ErrorCode code() const noexcept { return m_code; }
    const char *what() const noexcept override { return "kovra api error"; }

private:
    int m_status;
    ErrorCode m_code;
};

[[noreturn]] inline void fail(int status, ErrorCode code)
{
    throw ApiError(status, code);
}

} // namespace kovra::service
