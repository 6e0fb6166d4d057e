#pragma once

#include <cstdint>

// Identity of the simulated programmers and the drivers a fresh simulator
// offers. The driver PowerIDs must name models of the shipped catalogue
// (4-wire models are 1..99, 3-wire models 1000..1099).
namespace SimDefaults {

inline constexpr uint16_t kVendorId = 0x0483;
inline constexpr uint16_t kProductId4Wire = 0x004F;
inline constexpr uint16_t kProductId3Wire = 0x0050;
inline constexpr uint16_t kReleaseNumber = 0x0202;
inline constexpr const char* kManufacturer = "KORVANI Lighting";
inline constexpr const char* kProduct4Wire = "KvProg-4Wire";
inline constexpr const char* kProduct3Wire = "KvProg-3Wire";

// Programmer firmware and hardware numbers reported by QueryFirmwareVersion.
inline constexpr uint16_t kFirmware4Wire = 7;
inline constexpr uint16_t kHardware4Wire = 2;
inline constexpr uint16_t kFirmware3Wire = 6;
inline constexpr uint16_t kHardware3Wire = 3;
// The 3-wire page offers a programmer firmware update at this number or below;
// a completed update reports at least one more.
inline constexpr uint16_t kOldFirmwareLimit = 4;

// Drivers plugged in by default.
inline constexpr uint16_t kDriverPowerId4Wire = 1;
inline constexpr uint16_t kDriverPowerId3Wire = 1000;
inline constexpr uint16_t kDriverFirmware = 0x0100;  // 1.0
inline constexpr uint16_t kDriverHardware = 0x0100;  // 1.0

// Reply latency: one USB full-speed frame.
inline constexpr int kReplyLatencyUs = 1000;
// Extra time the programmer takes to answer a request that erases flash.
inline constexpr int kEraseLatencyUs = 20000;

}  // namespace SimDefaults
