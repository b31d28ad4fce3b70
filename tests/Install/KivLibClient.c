/* A host program of an installed KivLib: it loads the library with its Pellix and Zandrel and asks it for the
 * text of a code. */
#include <stdio.h>
#include <string.h>

#include "KivLib.h"

int main(void)
{
    const char* text = KivLib_GetErrorString(KIVLIB_ERROR_INVALID_ARGUMENT);
    if (text == NULL || strcmp(text, "An invalid argument was specified") != 0)
    {
        fprintf(stderr, "KivLibClient: the text of KIVLIB_ERROR_INVALID_ARGUMENT is \"%s\"\n",
                text ? text : "(null)");
        return 1;
    }
    printf("KivLibClient: %s\n", text);
    return 0;
}
