#ifndef KIVLIB_CONFIGURATION_RECORDS_H
#define KIVLIB_CONFIGURATION_RECORDS_H
/* Records and enumerations of the product-family and configuration queries: the fixed layouts that the core
   library's C interface copies into its callers' memory, defined once in the public header. */

#include "KivLib.h"

#endif
