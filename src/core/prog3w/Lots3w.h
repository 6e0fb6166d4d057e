#pragma once

#include "core/session/LotMachines.h"

// The status texts and colours of the 3-wire page's two lots: lot programming
// on the Main tab and the lot firmware update on the ISP tab.
LotStatusTable LotProgrammingStatusTable3w();
LotStatusTable LotIspStatusTable3w();
