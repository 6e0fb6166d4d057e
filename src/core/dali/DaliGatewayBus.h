#pragma once

#include <QString>

#include <cstdint>

// The single way from the pages to a DALI gateway. No transport sits behind it
// in this version: every operation returns 0 (not done) and writes nothing, so
// every caller runs its failure path. A transport can later be placed behind
// these calls without touching the pages, which test each result for 1.
class DaliGatewayBus {
public:
    virtual ~DaliGatewayBus() = default;

    // Asks the gateway at `address` for its type. 1 (any non-zero) = it answered.
    virtual int ProbeGateway(int address, uint16_t* type);
    // Stores a new name in the gateway.
    virtual int SetGatewayName(int address, const QString& name);
};
