#pragma once
// Texts between the window and the core library's fixed-size records.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace Utf8Text
{
// The UTF-8 bytes of text, cut to at most maxBytes at a character boundary.
QByteArray Cut(const QString& text, int maxBytes);

// Copies text into a character field of fieldSize bytes: at most fieldSize - 1 bytes of whole UTF-8
// characters, then a terminating zero, then zeros to the end of the field.
void CopyToField(const QString& text, char* field, std::size_t fieldSize);

// A NUL-terminated field (or the whole field when it has no NUL) as text, read as UTF-8.
QString FromField(const char* field, std::size_t fieldSize);
} // namespace Utf8Text
