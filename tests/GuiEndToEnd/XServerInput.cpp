/*
 * Sends key, button and motion events to the X server over a connection of its own, separate from
 * the one Qt holds. The constructor leaves a null display when it cannot serve, and the other
 * calls hand that display straight to Xlib, so IsOpen() has to be true before they are used.
 * Presses, releases, moves and clicks are only flushed out; Sync() makes the round trip that waits
 * for the server.
 */
#include "XServerInput.h"

// The X headers come last: their macros (KeyPress, None, Bool) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

const unsigned long CXServerInput::kSpace = XK_space;
const unsigned long CXServerInput::kLeftShift = XK_Shift_L;
const unsigned long CXServerInput::kLeftControl = XK_Control_L;
const unsigned long CXServerInput::kLetterQ = XK_q;
const unsigned long CXServerInput::kF5 = XK_F5;

CXServerInput::CXServerInput() : m_display(XOpenDisplay(nullptr))
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Closing the display here lets one null check stand for both failures.
    if (m_display != nullptr && !XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

CXServerInput::~CXServerInput()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

bool CXServerInput::RepeatHeldKeys(unsigned delayMs, unsigned intervalMs)
{
    XAutoRepeatOn(m_display);
    // The rate belongs to the server's keyboard, so it is read back: asking for 300 and 40
    // succeeds only if the server then reports exactly 300 and 40.
    const bool set = XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, delayMs, intervalMs) == True;
    XSync(m_display, False);
    unsigned delay = 0;
    unsigned interval = 0;
    return set && XkbGetAutoRepeatRate(m_display, XkbUseCoreKbd, &delay, &interval) == True &&
           delay == delayMs && interval == intervalMs;
}

void CXServerInput::GiveFocus(unsigned long window)
{
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

unsigned CXServerInput::KeyCode(unsigned long keysym) const
{
    return XKeysymToKeycode(m_display, keysym);
}

void CXServerInput::PressKey(unsigned long keysym, unsigned long delayMs)
{
    XTestFakeKeyEvent(m_display, KeyCode(keysym), True, delayMs);
    XFlush(m_display);
}

void CXServerInput::ReleaseKey(unsigned long keysym)
{
    // CurrentTime is 0 and stands in the delay parameter, so the release follows without delay.
    XTestFakeKeyEvent(m_display, KeyCode(keysym), False, CurrentTime);
    XFlush(m_display);
}

void CXServerInput::MovePointer(QPoint screenPosition)
{
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(m_display, -1, screenPosition.x(), screenPosition.y(), CurrentTime);
    XFlush(m_display);
}

void CXServerInput::Click(unsigned long delayMs)
{
    XTestFakeButtonEvent(m_display, Button1, True, delayMs);
    XTestFakeButtonEvent(m_display, Button1, False, CurrentTime);
    XFlush(m_display);
}

void CXServerInput::Sync()
{
    XSync(m_display, False);
}
