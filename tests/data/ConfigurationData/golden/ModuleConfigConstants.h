/*
 * Declares the Alpha 2 name, property table and value keys, with the sizes and addresses that go
 * with them, when that module is the target.
 */
#pragma once

#define PRODUCT_FAMILY_CODE_ALPHA_2 0x2A
#define MODULE_INFO_ADDRESS_SERIAL_NUMBER 0x00
#define MODULE_INFO_ADDRESS_PRODUCT_NUMBER 0x04
#define MODULE_INFO_ADDRESS_MAC_ADDRESS 0x10
//-------------------------------------------------------------------------------------------------
// Alpha 2
//-------------------------------------------------------------------------------------------------

#if TARGET_MODULE == ALPHA_2
extern char ALPHA_2_MODULE_NAME[];
extern ModuleConfigProperty_t ALPHA_2_CONFIG_PROPERTIES[];
extern const ModulePropertyValueKey_t ALPHA_2_BOOT_MODE_PRIMARY_VALUE_KEY[];
// "Boot Mode (primary)" has 19 characters, and one terminating NUL makes 20.
#define ALPHA_2_MAX_CONFIG_PROPERTY_NAME_LENGTH_CHARACTERS 20
// The properties occupy addresses 0x20 and 0x21, hence two bytes from the start address.
#define ALPHA_2_CONFIG_PROPERTIES_LENGTH_BYTES 2
#define ALPHA_2_CONFIG_PROPERTIES_START_ADDRESS 0x00000020
#define ALPHA_2_PROPERTY_COUNT 2
#define ALPHA_2_CONFIG_PROPERTY_INDEX_SPEED_GRADE 0
#define ALPHA_2_CONFIG_PROPERTY_INDEX_BOOT_MODE_PRIMARY 1
#endif

