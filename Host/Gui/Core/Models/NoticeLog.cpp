/*
 * Writes a notice as one unquoted debug line; simplified() folds the message's line breaks into
 * single spaces.
 */
#include "Gui/Models/NoticeLog.h"

#include <QDebug>

namespace NoticeLog
{
void Write(const QString& what, const QString& caption, const QString& message)
{
    qDebug().noquote() << what + QStringLiteral(": ") + caption + QStringLiteral(" - ") +
                              message.simplified();
}
} // namespace NoticeLog
