#pragma once
// What the window's result box shows, written to Kiv's log (its standard error) as well, when it is known:
// the window may never show it (Kiv quits at once, or loses its display, first).

#include <QString>

namespace NoticeLog
{
// Logs "<what>: <caption> - <message on one line>", e.g. what = "Enumeration result".
void Write(const QString& what, const QString& caption, const QString& message);
} // namespace NoticeLog
