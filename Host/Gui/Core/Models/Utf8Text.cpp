/*
 * Converts between QString and fixed-size char fields; CopyToField relies on Cut so that a
 * shortened text never ends in half a character.
 */
#include "Gui/Models/Utf8Text.h"

#include <cstring>

namespace Utf8Text
{
namespace
{
bool IsContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}
} // namespace

QByteArray Cut(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (maxBytes < 0)
        maxBytes = 0;
    // Past this check bytes.at(maxBytes) exists, which the loop below reads first.
    if (bytes.size() <= maxBytes)
        return bytes;
    // The first byte left out must start a character; otherwise the cut would keep half of one.
    int length = maxBytes;
    // Cutting "aé" (61 C3 A9) to 2 bytes: byte 2 is a continuation, so length drops to 1 and only
    // "a" stays.
    while (length > 0 && IsContinuationByte(bytes.at(length)))
        --length;
    bytes.truncate(length);
    return bytes;
}

void CopyToField(const QString& text, char* field, std::size_t fieldSize)
{
    if (fieldSize == 0)
        return;
    // One byte is held back for the terminating zero.
    const QByteArray bytes = Cut(text, static_cast<int>(fieldSize - 1));
    std::memset(field, 0, fieldSize);
    std::memcpy(field, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromField(const char* field, std::size_t fieldSize)
{
    const void* end = std::memchr(field, 0, fieldSize);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : fieldSize;
    return QString::fromUtf8(field, static_cast<int>(length));
}
} // namespace Utf8Text
