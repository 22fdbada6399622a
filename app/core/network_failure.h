#pragma once

#include <stdexcept>

namespace kovra {

// A call that got no usable answer: the deadline passed, or the transport
// failed. Operations that do not translate failures into user messages let
// this pass through, and the caller shows its own placeholder.
class NetworkFailure : public std::runtime_error
{
public:
    enum class Kind { TimedOut, Transport };
    NetworkFailure(Kind kind, const char *what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

}
