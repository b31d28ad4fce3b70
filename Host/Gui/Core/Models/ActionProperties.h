#pragma once
// One action that the window offers for the selected module: a view for the right pane, and the callback
// that connects that view to the module's channel once it has loaded.

#include <QString>

class QObject;

// Called with (root window, current module channel) after the action's view has loaded.
using ViewLoadedCallback = void (*)(QObject* rootWindow, QObject* moduleChannel);

struct ActionProperties_t
{
    QString title;
    QString section;
    QString viewUrl; // "qrc:///views/<View>.qml"
    ViewLoadedCallback callback = nullptr;
};
