#pragma once
// Connect a freshly loaded view to the selected module's channel: each finds its view among the root
// window's descendants by object name and connects the view's signals to the channel's slots, queued and
// once only, so that one click runs its operation once however often the view is connected; a view
// connected to a new channel lets go of the one before. Each signal also reaches the root window's
// operationRequested(), where it has one, directly. With no view, or a channel that is not a
// CModuleChannel, they connect nothing.

class QObject;

namespace ViewConnections
{
void ConnectDirectConfigurationView(QObject* rootWindow, QObject* moduleChannel);
void ConnectBootFromSpiFlashView(QObject* rootWindow, QObject* moduleChannel);
void ConnectSpiFlashConfigurationView(QObject* rootWindow, QObject* moduleChannel);
void ConnectBaseboardFtdi2232hConfigurationView(QObject* rootWindow, QObject* moduleChannel);
void ConnectFx3ConfigurationView(QObject* rootWindow, QObject* moduleChannel);
} // namespace ViewConnections
