/* What module firmware defines before it compiles the generated constant files. */
#include <stddef.h>
#include <stdint.h>

#define MAX_MODULE_NAME_LENGTH_CHARACTERS 32

typedef struct
{
    uint32_t numericalValue;
    const char* meaning;
} ModulePropertyValueKey_t;

typedef struct
{
    const char* name;
    uint32_t address;
    uint32_t lengthBits;
    uint32_t startBit;
    uint32_t endBit;
    uint32_t minValue;
    uint32_t maxValue;
    uint32_t resolution;
    uint32_t valueKeyCount;
    ModulePropertyValueKey_t* valueKeys;
    uint32_t valueAsStored;
    uint32_t numericalValue;
} ModuleConfigProperty_t;
