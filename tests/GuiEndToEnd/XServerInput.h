#pragma once
// A person at a real keyboard and mouse, as the X server sees one: the server makes the key and button events
// itself, through its test extension, so that they reach the window by the way a keyboard's do, with the
// server's own times and its own repeats of a held key.

#include <QPoint>

struct _XDisplay;

class CXServerInput
{
public:
    // The server that DISPLAY names; not open when it cannot be reached or has no test extension.
    CXServerInput();
    ~CXServerInput();
    CXServerInput(const CXServerInput&) = delete;
    CXServerInput& operator=(const CXServerInput&) = delete;

    // The keys a case presses, as key symbols.
    static const unsigned long kSpace;
    static const unsigned long kLeftShift;
    static const unsigned long kLeftControl;
    static const unsigned long kLetterQ;
    static const unsigned long kF5;

    bool IsOpen() const { return m_display != nullptr; }
    // A held key repeats after `delayMs`, then every `intervalMs`, as a desktop's keyboard settings have it.
    bool RepeatHeldKeys(unsigned delayMs, unsigned intervalMs);
    // The X window `window` takes the keyboard.
    void GiveFocus(unsigned long window);
    // The server's key code of the key that bears `keysym`, as key events carry it (their scan code).
    unsigned KeyCode(unsigned long keysym) const;
    // The press `delayMs` after the previous event.
    void PressKey(unsigned long keysym, unsigned long delayMs = 0);
    void ReleaseKey(unsigned long keysym);
    void MovePointer(QPoint screenPosition);
    // A left button press and release where the pointer is, the press `delayMs` after the previous event.
    void Click(unsigned long delayMs);
    // The server has taken in every event asked for so far.
    void Sync();

private:
    _XDisplay* m_display = nullptr;
};
