#pragma once

#include "core/app/LocalTime.h"

#include <array>
#include <cstdint>

// One USB report as transferred, with its direction and local time.
struct ReportRecord {
    static constexpr int kReportSize = 65;  // report number byte + 64 data bytes

    uint8_t direction = 0;  // 0 sent (Tx), 1 received (Rx)
    uint32_t length = 0;    // bytes actually transferred
    std::array<uint8_t, kReportSize> data{};
    LocalTime time;
};
