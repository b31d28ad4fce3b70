#pragma once
// The two failures of flash work that have no code in the public header yet.

#include "Pellix.h"

#ifndef PELLIX_ERROR_FLASH_BUSY_TIMEOUT
// The flash stayed busy longer than its operation may take.
#define PELLIX_ERROR_FLASH_BUSY_TIMEOUT ((PELLIX_RESULT)0x8000003Cu)
#endif
#ifndef PELLIX_ERROR_FLASH_VERIFY
// The flash read back after programming differs from the data.
#define PELLIX_ERROR_FLASH_VERIFY ((PELLIX_RESULT)0x8000003Du)
#endif
