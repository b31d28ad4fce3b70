// The C interface of the core library.
#include "KivLib.h"
#include "KivLib/Status/ErrorText.h"

extern "C"
{
    KIVLIB_API const char* KivLib_GetErrorString(KIVLIB_RESULT code)
    {
        return KivLib::ErrorText(code);
    }
}
