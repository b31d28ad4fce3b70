/* A host program of an installed KivLib: it loads the library with its Pellix and Zandrel, loads the product
 * families from the installed data files (found without being told where they are), enumerates the bench and
 * asks for the text of a code. */
#include <stdio.h>
#include <string.h>

#include "KivLib.h"

static int fail(const char* step, KIVLIB_RESULT result)
{
    fprintf(stderr, "KivLibClient: %s failed: %s\n", step, KivLib_GetErrorString(result));
    return 1;
}

int main(void)
{
    const char* text = KivLib_GetErrorString(KIVLIB_ERROR_INVALID_ARGUMENT);
    if (text == NULL || strcmp(text, "An invalid argument was specified") != 0)
    {
        fprintf(stderr, "KivLibClient: the text of KIVLIB_ERROR_INVALID_ARGUMENT is \"%s\"\n",
                text ? text : "(null)");
        return 1;
    }

    KivLibEnumeratorHandle enumerator = NULL;
    KIVLIB_RESULT result = KivLib_CreateModuleEnumerator(&enumerator);
    if (result != KIVLIB_SUCCESS)
        return fail("KivLib_CreateModuleEnumerator", result);
    uint8_t families = 0;
    result = KivLib_GetProductFamilyCount(enumerator, &families);
    if (result != KIVLIB_SUCCESS)
        return fail("KivLib_GetProductFamilyCount (the installed data files)", result);
    if (families == 0)
    {
        fprintf(stderr, "KivLibClient: the installed memory map names no product family\n");
        return 1;
    }
    result = KivLib_EnumerateModules(enumerator);
    if (result != KIVLIB_SUCCESS)
        return fail("KivLib_EnumerateModules", result);
    uint8_t modules = 0;
    result = KivLib_GetConnectedModuleCount(enumerator, &modules);
    if (result != KIVLIB_SUCCESS)
        return fail("KivLib_GetConnectedModuleCount", result);
    KivLib_DestroyModuleEnumerator(&enumerator);
    printf("KivLibClient: %u product families, %u modules\n", (unsigned)families, (unsigned)modules);
    return 0;
}
