#pragma once

#include "core/app/LocalTime.h"

// Source of local time for log prefixes, file names and CSV rows. Tests use a
// fixed clock (tests/support) so that every text that carries a time is predictable.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    LocalTime now() const override;
};
