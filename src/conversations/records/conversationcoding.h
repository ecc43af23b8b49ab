#pragma once
// @brief The JSON forms of records, summaries, questions and directories.
//
// These are the contents of "conversation.json", "sync-base.json" and "directory.json", and
// the records that sync exchanges. Keys are the field names (lowerCamelCase); dates are a
// number of seconds since 2001-01-01T00:00:00Z; optional members are written only when
// present, never as null; a JSON null reads as a missing key.
//
// Stored data is read leniently. A record fails to decode only without one of "id",
// "ownerID", "title", "created", "words", "voices", "turns", "speakerOrder", "speakerNames"
// (or with one of the wrong type, a bad element of the three lists, a "speakerNames" key that
// is not a decimal integer), or with a present "summary" or "deviceOnly" that does not
// decode. Every other member falls back to its default; "marks", "questions", "callTitles"
// and "callTexts" drop only their broken elements (ConversationLossyList). A summary accepts
// the older forms "points" and "text" as one section "О чём говорили". A directory is read
// strictly. Failures throw json::DecodeError with the path of the offending member.
//
// Writing refuses what JSON cannot hold: a non-finite time, duration, mark or voice print
// throws ConversationEncodingError, because it would be written as null and the file would
// never decode again.
//
//   const QByteArray bytes = conversationcoding::fileBytes(conversationcoding::encode(record));
//   ConversationRecord back = conversationcoding::decodeRecord(conversationcoding::parseFile(bytes));

#include "conversationdirectory.h"
#include "conversationrecord.h"
#include "conversationsummary.h"

#include <support/jsoncoding.h>

#include <QByteArray>
#include <QList>

#include <functional>
#include <stdexcept>
#include <string>

namespace vesko {

/// A value that JSON cannot hold (a non-finite number), found at `path`.
class ConversationEncodingError : public std::runtime_error {
public:
    explicit ConversationEncodingError(const std::string &path)
        : std::runtime_error("non-finite number at " + path)
    {
    }
};

/// Reads a JSON array element by element, keeping the elements that decode.
template<typename T>
struct ConversationLossyList {
    QList<T> values;

    /// Not an array: DecodeError. An element that fails is skipped.
    static ConversationLossyList decode(const json::Json &array, const std::string &path,
                                        const std::function<T(const json::Json &, const std::string &)> &element)
    {
        if (!array.is_array())
            throw json::DecodeError(path, "expected an array");
        ConversationLossyList list;
        for (std::size_t i = 0; i < array.size(); ++i) {
            try {
                list.values.append(element(array[i], path + "[" + std::to_string(i) + "]"));
            } catch (const json::DecodeError &) {
            }
        }
        return list;
    }
};

/// What the library needs of a stored record to judge its folder. A file whose words or turns
/// are broken still has an identity; decodeRecord() is what refuses it.
struct ConversationRecordIdentity {
    QString id;
    QString ownerID;
    QDateTime created;
    double duration = 0;
    qint64 revision = 0;
    ConversationRecord::State state = ConversationRecord::State::ready;
};

namespace conversationcoding {

json::Json encode(const ConversationRecord &record);
json::Json encode(const ConversationSummary &summary);
json::Json encode(const ConversationQuestion &question);
json::Json encode(const ConversationDirectory &directory);
json::Json encode(const ConversationPerson &person);
json::Json encode(const ConversationFolder &folder);

ConversationRecord decodeRecord(const json::Json &value);
ConversationSummary decodeSummary(const json::Json &value);
ConversationQuestion decodeQuestion(const json::Json &value);
ConversationDirectory decodeDirectory(const json::Json &value);

/// A date as seconds since 2001-01-01T00:00:00Z.
json::Json encodeDate(const QDateTime &date);
/// A finite number within ±10^12 s of the reference date; DecodeError otherwise.
QDateTime decodeDate(const json::Json &value, const std::string &path);

/// Throws ConversationEncodingError for the first non-finite number in `value`.
void requireFinite(const json::Json &value);
/// The compact text of a file, after requireFinite().
QByteArray fileBytes(const json::Json &value);
/// Parses a file's bytes; DecodeError when they are no JSON.
json::Json parseFile(const QByteArray &bytes);
/// The compact text of a record's file, byte for byte fileBytes(encode(record)), written
/// without a document for the long lists. ConversationEncodingError as requireFinite() gives it.
QByteArray recordFileBytes(const ConversationRecord &record);
/// decodeRecord(parseFile(bytes)), with the long lists read straight from the text; the same
/// record and the same DecodeError for any input.
ConversationRecord decodeRecordFile(const QByteArray &bytes);
/// The identity of a "conversation.json", with decodeRecord()'s rules for these members. Only
/// the top level is read, and the scan stops once every member is seen: files are written with
/// sorted keys, which puts them before the long lists. DecodeError as decodeRecord() gives it.
ConversationRecordIdentity decodeRecordIdentity(const QByteArray &bytes);

} // namespace conversationcoding
} // namespace vesko
