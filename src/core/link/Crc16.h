#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS: polynomial 0xA001 (reflected 0x8005), initial value 0xFFFF,
// no final XOR. Check value 0x4B37 for "123456789".
uint16_t Crc16Modbus(const uint8_t* data, size_t length);
