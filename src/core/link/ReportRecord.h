#pragma once

#include "core/app/LocalTime.h"

#include <array>
#include <cstdint>

// One USB report as transferred, with its direction and local time.
struct ReportRecord {
    static constexpr int kReportSize = 65;  // report number byte + 64 data bytes

    // The direction byte of the record: any other value is printed as unknown in the log.
    static constexpr uint8_t kSent = 0;      // Tx
    static constexpr uint8_t kReceived = 1;  // Rx

    uint8_t direction = kSent;
    uint32_t length = 0;  // bytes actually transferred
    std::array<uint8_t, kReportSize> data{};
    LocalTime time;
};
