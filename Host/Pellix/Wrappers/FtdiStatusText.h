#pragma once

#include "Ftd2xx/Ftd2xx.h"

namespace Pellix
{
// The text of a D2XX or MPSSE status (both libraries number their statuses alike) for the log lines.
const char* FtdiStatusText(FT_STATUS status);
} // namespace Pellix
