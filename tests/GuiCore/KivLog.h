/*
 * Captures Qt log messages by installing a process-wide handler for the object's lifetime, through
 * one static pointer, so one object may live at a time.
 */
#pragma once
// Kiv's log while the object lives: the messages of every thread of the process, passed on as before.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

class CKivLog
{
public:
    CKivLog()
    {
        // Set before the handler goes in, because Handle dereferences the pointer unchecked; the
        // destructor undoes both in reverse order.
        s_log = this;
        m_previous = qInstallMessageHandler(&CKivLog::Handle);
    }
    ~CKivLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    CKivLog(const CKivLog&) = delete;
    CKivLog& operator=(const CKivLog&) = delete;

    bool Contains(const QString& text) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Messages are joined by a newline, so a text containing one can match across two
        // messages.
        return m_lines.join('\n').contains(text);
    }

    // The lines that begin with `start`.
    QStringList LinesStartingWith(const QString& start) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QStringList lines;
        for (const QString& line : m_lines)
            if (line.startsWith(start))
                lines << line;
        return lines;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            // Released before the message is passed on, so the previous handler runs without the
            // lock.
            const std::lock_guard<std::mutex> lock(s_log->m_mutex);
            s_log->m_lines << message;
        }
        s_log->m_previous(type, context, message);
    }

    static inline CKivLog* s_log = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
