/*
 * Base implementations of every gateway operation, with no transport behind them. Each ignores its
 * arguments, returns 0 and leaves any output buffer or pointer as the caller passed it. Every
 * caller therefore takes its failure path, and a derived transport or simulated gateway overrides
 * the operations it supports.
 */
#include "core/dali/DaliGatewayBus.h"

// No transport: nothing is sent, nothing is written, every request is "not done".

int DaliGatewayBus::ProbeGateway(int, uint16_t*) { return 0; }
// A 0 here means the name was not stored. Parameters are unnamed because none is read.
int DaliGatewayBus::SetGatewayName(int, const QString&) { return 0; }

int DaliGatewayBus::StartTransfer(int, uint16_t) { return 0; }
// The status span is not written. A caller that reads it after a 0 sees only what it put there
// itself.
int DaliGatewayBus::GetTransferStatus(int, std::span<uint8_t>) { return 0; }
int DaliGatewayBus::WriteRecordBuffer(int, std::span<const uint8_t>, int) { return 0; }
// Neither the record words nor the buffer are touched, so a page's record stays as it was before
// the read.
int DaliGatewayBus::ReadRecordBuffer(int, std::span<uint8_t>, int) { return 0; }

// Every DALI command returns 0, which callers read as not sent, whatever target or line address
// they pass.
int DaliGatewayBus::SendOff(int, uint8_t) { return 0; }
int DaliGatewayBus::SendRecallMaxLevel(int, uint8_t) { return 0; }
int DaliGatewayBus::SendRecallMinLevel(int, uint8_t) { return 0; }
int DaliGatewayBus::SendLevelUp(int, uint8_t) { return 0; }
int DaliGatewayBus::SendLevelDown(int, uint8_t) { return 0; }
int DaliGatewayBus::SendIdentify(int, uint8_t) { return 0; }
int DaliGatewayBus::SendArcPower(int, uint8_t, uint8_t) { return 0; }
int DaliGatewayBus::SendGoToScene(int, uint8_t, uint8_t) { return 0; }
int DaliGatewayBus::SendTemporaryColourTemperature(int, uint8_t, uint16_t) { return 0; }
// Query outputs such as status are never assigned, so callers must test for 1 before using them.
int DaliGatewayBus::QueryStatus(int, uint8_t, uint8_t*) { return 0; }
int DaliGatewayBus::QuerySwitchStatus(int, uint8_t, uint8_t*) { return 0; }

int DaliGatewayBus::SendRgbwafColour(int, uint8_t, uint8_t, std::span<const uint8_t, 8>) { return 0; }
int DaliGatewayBus::RequestRgbwafState(int, uint8_t, uint8_t) { return 0; }
int DaliGatewayBus::ReadRgbwafState(int, uint8_t, std::span<uint8_t>) { return 0; }

// Scans never start, so GetGatewayStatus and ReadDeviceTable also leave their spans unfilled.
int DaliGatewayBus::StartDeviceSearch(int, int) { return 0; }
int DaliGatewayBus::StartExtendedAssignment(int, int) { return 0; }
int DaliGatewayBus::StartNewAssignment(int, int) { return 0; }
int DaliGatewayBus::StopScan(int, int) { return 0; }
int DaliGatewayBus::GetGatewayStatus(int, std::span<uint16_t>) { return 0; }
int DaliGatewayBus::ReadDeviceTable(int, int, int, int, std::span<uint8_t>) { return 0; }

int DaliGatewayBus::QueryGatewayInfo(int, std::span<uint16_t>) { return 0; }
int DaliGatewayBus::SetGatewayAddress(int, int) { return 0; }
int DaliGatewayBus::ReadInputPresets(int, std::span<uint16_t>) { return 0; }
int DaliGatewayBus::WriteInputPresets(int, std::span<const uint16_t>) { return 0; }

// Entry count, length and the reserved value are left unwritten. An upload or download driven from
// these fails at its first step.
int DaliGatewayBus::GetScheduleInfo(int, uint16_t*, uint32_t*, uint32_t*) { return 0; }
int DaliGatewayBus::SetScheduleReadOffset(int, uint32_t) { return 0; }
int DaliGatewayBus::ReadScheduleData(int, std::span<uint8_t>, int) { return 0; }
int DaliGatewayBus::WriteScheduleChunk(int, std::span<const uint8_t>, uint32_t) { return 0; }
int DaliGatewayBus::FinishScheduleUpload(int, uint32_t, uint8_t) { return 0; }
int DaliGatewayBus::SetScheduleEnabled(int, int) { return 0; }
