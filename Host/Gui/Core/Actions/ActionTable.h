#pragma once
// The actions the window can offer, and which of them a module gets.

#include "Gui/Models/ActionProperties.h"
#include "KivLib.h"

#include <vector>

namespace ActionTable
{
extern const char* const kModuleSection;    // "MODULE"
extern const char* const kBaseboardSection; // "BASEBOARD"

// Every action, once each, in the order of the table.
const std::vector<ActionProperties_t>& AllActions();

// The actions of a module, in the order the action list shows them.
std::vector<ActionProperties_t> ActionsForModule(const ModuleInfo_t& module);
} // namespace ActionTable
