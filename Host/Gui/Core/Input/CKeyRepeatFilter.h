#pragma once
// A key held down reaches the window from X as one press, then pairs of a release and a press that carry the
// same server time, then the release when it is let go. The platform layer marks a pair as a repeat only
// when it finds the pair's press already queued behind its release, which on a busy machine it may not; the
// buttons and the result box act on any press that is not marked, so a held Space would press a button again
// or dismiss a result that has only just shown. This filter, installed on the application, marks such a press
// as the repeat it is: a press counts only when it follows a real release of its key.

#include <QHash>
#include <QObject>

class CKeyRepeatFilter : public QObject
{
    Q_OBJECT
public:
    explicit CKeyRepeatFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The server time of the last release of each key, by its scan code.
    QHash<quint32, ulong> m_releaseTimes;
};
