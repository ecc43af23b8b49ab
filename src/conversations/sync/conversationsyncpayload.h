#pragma once
// @brief A conversation record or the directory as one payload string for the service.
//
// Packing: the record without its voice prints and call texts (they never leave the device),
// as the JSON of its file (dates as seconds since 2001), compressed as a raw DEFLATE stream
// (no zlib header, no checksum), in padded standard Base64 without line breaks. The directory
// is packed the same way, as it is.
//
// Unpacking is strict: text that is not canonical padded Base64 (whitespace included) is
// conversationError("Повреждённые данные разговора"); a stream that does not inflate to its
// end, or inflates beyond 64 MiB, is ConversationPayloadError; what inflates but is not the
// expected JSON is json::DecodeError. A record must carry a UUID id equal (letter case aside)
// to the id the service filed it under, or it is damaged data too: it is never applied to
// another record.
//
//   const QString payload = packConversationRecord(record);
//   const ConversationRecord back = unpackConversationRecord(payload, record.id);

#include <conversations/records/conversationdirectory.h>
#include <conversations/records/conversationrecord.h>

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vesko {

/// A payload whose compressed stream is broken, truncated or too large.
class ConversationPayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr qsizetype conversationPayloadInflateLimit = qsizetype(64) * 1024 * 1024;

QString damagedConversationDataMessage();

QString packConversationRecord(const ConversationRecord &record);
ConversationRecord unpackConversationRecord(const QString &payload, const QString &expectedID);
QString packConversationDirectory(const ConversationDirectory &directory);
ConversationDirectory unpackConversationDirectory(const QString &payload);

/// The raw layers, for the codec's own checks.
QByteArray deflateRaw(const QByteArray &bytes);
QByteArray inflateRaw(const QByteArray &compressed, qsizetype limit = conversationPayloadInflateLimit);
/// Canonical padded Base64 only; conversationError otherwise.
QByteArray decodeStrictBase64(const QString &text);

} // namespace vesko
