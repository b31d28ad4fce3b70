#pragma once

#include "Ftd2xx/Ftd2xx.h"
#include "Pellix.h"

namespace Pellix
{
// The text of a D2XX or MPSSE status (both libraries number their statuses alike) for the log lines.
const char* FtdiStatusText(FT_STATUS status);

// The common form of every wrapper row: success passes, a failure is logged once with the status's text
// after the row's own text and gives the row's code.
PELLIX_RESULT CheckedStatus(FT_STATUS status, PELLIX_RESULT code, const char* text);
} // namespace Pellix
