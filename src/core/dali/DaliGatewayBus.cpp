#include "core/dali/DaliGatewayBus.h"

int DaliGatewayBus::ProbeGateway(int /*address*/, uint16_t* /*type*/) { return 0; }

int DaliGatewayBus::SetGatewayName(int /*address*/, const QString& /*name*/) { return 0; }
