#pragma once

#include "core/data/DriverParamBlock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <stop_token>

class CHidLink;

// The driver and programmer block operations every programmer page needs, each
// written once: the driver poll with its short-read rule, the settings write
// with its attempts, and the 3-wire programmer's configuration memory. They
// block their caller; DriverSession runs them on its worker.

// What one driver poll found.
enum class PollOutcome {
    Block,     // a whole block was read
    NoDriver,  // the programmer answered that no driver replied (or gave no valid reply)
    Retry,     // the link was busy, or the block came back short: nothing to judge, try again next tick
};

struct PollResult {
    PollOutcome outcome = PollOutcome::Retry;
    DriverParamBlock block;  // valid for Block
    int code = 0;            // the command's result code
    int count = 0;           // bytes read
};

// Reads the driver's block (42 or 120 bytes at address 0). A short block is
// never a driver's identity: it counts as Retry, like a busy link.
PollResult PollDriver(CHidLink& link, ProgrammerFamily family);

// A settings write tries the block write up to kBlockWriteAttempts times.
struct SettingsWriteResult {
    bool ok = false;
    int attempts = 0;      // attempts made
    int lastCode = 0;      // result code of the last attempt
    int lastAccepted = 0;  // bytes the programmer took on the last attempt
    int requested = 0;     // settings bytes per attempt (16 or 94)

    // For the debug log: "16 bytes at 26: attempt 5 of 5, result 2, 0 taken".
    QString describe() const;
};

// Writes the settings part of the block (bytes 26..41 or 26..119) to the driver
// at address 26. An attempt succeeds when the command succeeds with every byte
// accepted. A stop request ends the attempts early (as a failure). `attempted`,
// when given, hears of each attempt as it ends (true: it succeeded).
SettingsWriteResult WriteDriverSettings(CHidLink& link, const DriverParamBlock& block, ProgrammerFamily family,
                                        const std::stop_token& stop = {},
                                        const std::function<void(bool)>& attempted = {});

// The 3-wire programmer keeps a 120-byte configuration in bank 2.
constexpr uint8_t kProgrammerConfigBank = 2;
constexpr int kProgrammerConfigAttempts = 5;
constexpr int kProgrammerConfigRetryMs = 50;

struct ProgrammerConfigResult {
    bool ok = false;
    int attempts = 0;
    DriverParamBlock block;  // valid when ok
};

// Reads the 120 bytes of bank 2, up to 5 attempts 50 ms apart; only a whole block counts.
ProgrammerConfigResult ReadProgrammerConfig(CHidLink& link, const std::stop_token& stop = {});
// Writes the 120 bytes to bank 2 and then sets programmer state 1 with `value`;
// the pair is tried up to 5 times, 50 ms apart.
ProgrammerConfigResult WriteProgrammerConfig(CHidLink& link, const DriverParamBlock& block, uint16_t value,
                                             const std::stop_token& stop = {});
