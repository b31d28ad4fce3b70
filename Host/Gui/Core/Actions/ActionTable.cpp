/*
 * Holds the table of actions, each with its title, section, QML view and the function that
 * connects the view, and picks from it those that fit a module. ActionsForModule tests the
 * module's type, interface, baseboard and product family, and copies the matching entries in
 * display order.
 */
#include "Gui/Actions/ActionTable.h"

#include "Gui/Actions/ViewConnections.h"

#include <cstring>

namespace ActionTable
{
const char* const kModuleSection = "MODULE";
const char* const kBaseboardSection = "BASEBOARD";

namespace
{
// Each value is the index of its entry in kActions, so the two lists must keep the same order; an
// entry inserted in one alone would make modules offer the wrong actions.
enum EAction
{
    FpgaConfiguration,
    BootFromSpiFlash,
    SpiFlashConfiguration,
    Ftdi2232hConfiguration,
    BaseboardInformation,
    Fx3ConfigurationOfBaseboard,
    Fx3ConfigurationOfModule
};
} // namespace

const std::vector<ActionProperties_t>& AllActions()
{
    // Built once, on the first call. A null connect function, as for the baseboard information,
    // marks a view with nothing to connect.
    static const std::vector<ActionProperties_t> kActions{
        {"FPGA Configuration", kModuleSection, "qrc:///views/DirectConfigurationView.qml",
         &ViewConnections::ConnectDirectConfigurationView},
        {"Boot from SPI Flash", kModuleSection, "qrc:///views/BootFromSpiFlash.qml",
         &ViewConnections::ConnectBootFromSpiFlashView},
        {"SPI Flash Configuration", kModuleSection, "qrc:///views/SpiFlashConfigView.qml",
         &ViewConnections::ConnectSpiFlashConfigurationView},
        {"FTDI 2232H Configuration", kBaseboardSection, "qrc:///views/Ftdi2232h_Baseboard.qml",
         &ViewConnections::ConnectBaseboardFtdi2232hConfigurationView},
        {"View Baseboard Information", kBaseboardSection, "qrc:///views/BaseBoardInformation.qml", nullptr},
        {"Cypress FX3 Configuration", kBaseboardSection, "qrc:///views/CypressFx3.qml",
         &ViewConnections::ConnectFx3ConfigurationView},
        {"Cypress FX3 Configuration", kModuleSection, "qrc:///views/CypressFx3.qml",
         &ViewConnections::ConnectFx3ConfigurationView}};
    return kActions;
}

// The tests add up: an FPGA module with an FTDI 2232H interface on a baseboard gets five actions,
// from FPGA configuration to FTDI configuration. A module that matches no test gets an empty list.
std::vector<ActionProperties_t> ActionsForModule(const ModuleInfo_t& module)
{
    const auto& all = AllActions();
    std::vector<ActionProperties_t> actions;
    if (module.moduleType == ModuleTypeFpga)
        actions.push_back(all[FpgaConfiguration]);
    if (module.moduleType == ModuleTypeFpga || module.moduleType == ModuleTypeSoc)
    {
        actions.push_back(all[SpiFlashConfiguration]);
        actions.push_back(all[BootFromSpiFlash]);
    }
    if (module.interfaceType == ModuleInterfaceFtdi2232h && module.baseboardType != BaseboardTypeNone)
    {
        actions.push_back(all[BaseboardInformation]);
        actions.push_back(all[Ftdi2232hConfiguration]);
    }
    if (module.interfaceType == ModuleInterfaceCypressFx3)
    {
        // Only the first five characters count, in exact case. Both entries open the same view and
        // differ in the section they appear under.
        const bool tolva = std::strncmp(module.productFamilyName, "Tolva", 5) == 0;
        actions.push_back(all[tolva ? Fx3ConfigurationOfBaseboard : Fx3ConfigurationOfModule]);
    }
    return actions;
}
} // namespace ActionTable
