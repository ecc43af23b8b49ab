/*
 * Turns a conversation record or the directory into one text payload and back. Packing compresses
 * JSON bytes with deflateRaw and spells the result in Base64; unpacking runs decodeStrictBase64,
 * inflateRaw and the JSON decoder in that order, and each step throws on its own kind of damage
 * before the next sees the data. No call leaves state behind for another, so the functions can be
 * used in any order.
 */
#include "conversationsyncpayload.h"

#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationerror.h>

#include <QUuid>

#include <algorithm>
#include <array>
#include <limits>

#include <zlib.h>

namespace vesko {

QString damagedConversationDataMessage() { return QStringLiteral("Повреждённые данные разговора"); }

QByteArray deflateRaw(const QByteArray &bytes)
{
    z_stream stream{};
    // Level 5, as the other devices' zlib packs: as small as the default level, twice as fast.
    if (deflateInit2(&stream, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ConversationPayloadError("cannot start compression");
    QByteArray out;
    // deflateBound gives the worst-case size for the settings just initialised, so it must follow
    // deflateInit2. With that much room a single Z_FINISH call can take all the input, and
    // anything but Z_STREAM_END is a failure.
    out.resize(qsizetype(deflateBound(&stream, uLong(bytes.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The count is taken and zlib's memory released before the result is checked, so the throw
    // below leaks nothing.
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw ConversationPayloadError("compression failed");
    out.resize(written);
    return out;
}

QByteArray inflateRaw(const QByteArray &compressed, qsizetype limit)
{
    z_stream stream{};
    // Negative window bits mean a raw stream with a 32 KiB window and no header. The value must
    // agree with the one in deflateRaw.
    if (inflateInit2(&stream, -15) != Z_OK)
        throw ConversationPayloadError("cannot start decompression");
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    QByteArray out;
    // Records shrink to a sixth or so; room for that saves the copies of a growing buffer.
    out.reserve(std::min(limit, compressed.size() * 8));
    char buffer[65536];
    int result = Z_OK;
    // Each pass yields at most 64 KiB, which is measured against the limit before it is appended,
    // so a small payload that expands enormously is stopped early. Every exit from the loop by
    // exception has to call inflateEnd first.
    while (result != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // A truncated stream usually ends up here: once the input is used up, the next call can
        // make no progress and returns Z_BUF_ERROR. Empty input takes the same way out.
        if (result != Z_OK && result != Z_STREAM_END) {
            inflateEnd(&stream);
            throw ConversationPayloadError("the payload does not inflate");
        }
        const auto produced = qsizetype(sizeof buffer - stream.avail_out);
        // Output of exactly `limit` bytes is accepted; one byte more is refused.
        if (out.size() + produced > limit) {
            inflateEnd(&stream);
            throw ConversationPayloadError("the payload inflates beyond its limit");
        }
        out.append(buffer, produced);
        if (result == Z_OK && produced == 0 && stream.avail_in == 0) {
            inflateEnd(&stream);
            throw ConversationPayloadError("the payload ends before its stream");
        }
    }
    // DEFLATE marks its own end, so input left over at this point was never part of the stream.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (trailing)
        throw ConversationPayloadError("bytes follow the compressed stream");
    return out;
}

QByteArray decodeStrictBase64(const QString &text)
{
    // One pass: the standard alphabet, padding only at the end, and the unused low bits zero,
    // so that every payload has one spelling only.
    static const std::array<signed char, 128> values = [] {
        std::array<signed char, 128> table{};
        // -1 marks everything outside the alphabet, '=' included, so padding anywhere but at the
        // end fails the sign check below.
        table.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[std::size_t(alphabet[i])] = static_cast<signed char>(i);
        return table;
    }();
    const qsizetype n = text.size();
    // Empty text passes this check and decodes to no bytes.
    if (n % 4 != 0)
        throw conversationError(damagedConversationDataMessage());
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    // The bound keeps characters beyond ASCII from indexing past the table.
    const auto value = [&](qsizetype i) -> int { return chars[i] < 128 ? values[chars[i]] : -1; };
    QByteArray out;
    out.resize(n / 4 * 3);
    char *to = out.data();
    for (qsizetype i = 0; i < n; i += 4) {
        const int a = value(i), b = value(i + 1);
        int c = value(i + 2), d = value(i + 3);
        int bytes = 3;
        // Only the last group may be padded. One '=' leaves two bytes, two leave one, and the
        // padded places count as zero bits.
        if (i + 4 == n && chars[i + 3] == u'=') {
            d = 0;
            bytes = 2;
            if (chars[i + 2] == u'=') {
                c = 0;
                bytes = 1;
            }
        }
        if (a < 0 || b < 0 || c < 0 || d < 0)
            throw conversationError(damagedConversationDataMessage());
        // Bits that padding cuts off must be zero. "TQ==" gives T=19 and Q=16, whose low four bits
        // are zero, so it decodes to the byte 77, "M". "TR==" would give the same byte, but R=17
        // has a low bit set and is refused.
        if ((bytes == 1 && (b & 0x0F) != 0) || (bytes == 2 && (c & 0x03) != 0))
            throw conversationError(damagedConversationDataMessage());
        const unsigned group = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        *to++ = char(group >> 16);
        if (bytes > 1)
            *to++ = char((group >> 8) & 0xFF);
        if (bytes > 2)
            *to++ = char(group & 0xFF);
    }
    out.resize(to - out.data());
    return out;
}

namespace {

QString pack(const QByteArray &bytes) { return QString::fromLatin1(deflateRaw(bytes).toBase64()); }

QByteArray unpack(const QString &payload) { return inflateRaw(decodeStrictBase64(payload)); }

} // namespace

QString packConversationRecord(const ConversationRecord &record)
{
    // The fields are cleared on a copy, so the caller's record keeps them.
    ConversationRecord shared = record;
    shared.voicePrints.clear();
    shared.callTexts.clear();
    return pack(conversationcoding::recordFileBytes(shared));
}

ConversationRecord unpackConversationRecord(const QString &payload, const QString &expectedID)
{
    ConversationRecord record = conversationcoding::decodeRecordFile(unpack(payload));
    const QUuid id = QUuid::fromString(record.id);
    if (id.isNull() || record.id.compare(expectedID, Qt::CaseInsensitive) != 0)
        throw conversationError(damagedConversationDataMessage());
    // Cleared on the way in as well, so a payload that does carry these fields cannot bring them
    // onto this device.
    record.voicePrints.clear();
    record.callTexts.clear();
    return record;
}

QString packConversationDirectory(const ConversationDirectory &directory)
{
    return pack(conversationcoding::fileBytes(conversationcoding::encode(directory)));
}

ConversationDirectory unpackConversationDirectory(const QString &payload)
{
    return conversationcoding::decodeDirectory(conversationcoding::parseFile(unpack(payload)));
}

} // namespace vesko
