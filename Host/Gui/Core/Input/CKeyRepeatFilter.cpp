#include "Gui/Input/CKeyRepeatFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

CKeyRepeatFilter::CKeyRepeatFilter(QObject* parent) : QObject(parent) {}

bool CKeyRepeatFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A window passes its key events on to its items: each event is looked at once, as the window gets it.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) ||
        !watched->isWindowType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Only the window system's own events carry a scan code and a server time; a synthesized event says
    // nothing about how the key was held.
    if (key->nativeScanCode() == 0 || key->timestamp() == 0)
        return false;
    if (event->type() == QEvent::KeyRelease)
    {
        m_releaseTimes.insert(key->nativeScanCode(), key->timestamp());
        return false;
    }
    const auto release = m_releaseTimes.constFind(key->nativeScanCode());
    if (key->isAutoRepeat() || release == m_releaseTimes.cend() || release.value() != key->timestamp())
        return false;
    // No hand releases and presses a key within the same millisecond: the press is the pair's repeat.
    QKeyEvent repeat(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                     key->nativeVirtualKey(), key->nativeModifiers(), key->text(), true, key->count());
    repeat.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(watched, &repeat);
    key->setAccepted(repeat.isAccepted());
    return true;
}
