// What conversation sync reads from outside: the first byte picks the reader of the rest. 0 a
// record payload (Base64 of raw DEFLATE of JSON) filed under a fixed id, 1 a directory
// payload, 2 "sync.json", 3 a payload given as its inflated bytes (the JSON layer alone), whose
// record file the hand reader and the JSON document must read alike.
#include "fuzzentry.h"

#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationerror.h>
#include <conversations/sync/conversationsyncpayload.h>
#include <conversations/sync/conversationsyncstate.h>
#include <support/jsoncoding.h>

#include <functional>
#include <string>

namespace vesko::fuzz {

namespace {

/// The record read, as its file again, or the refusal's text.
std::string readOutcome(const std::function<ConversationRecord()> &read)
{
    try {
        return conversationcoding::fileBytes(conversationcoding::encode(read())).toStdString();
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

int conversationSync(const QByteArray &input)
{
    setUp();
    if (input.isEmpty())
        return 0;
    const char kind = input.at(0);
    const QByteArray rest = input.mid(1);
    try {
        switch (kind % 4) {
        case 0: {
            const ConversationRecord record =
                unpackConversationRecord(QString::fromLatin1(rest), QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001"));
            // What was read packs again and reads back as the same content.
            const QString again = packConversationRecord(record);
            if (!unpackConversationRecord(again, record.id).contentEquals(record))
                std::abort();
            break;
        }
        case 1:
            unpackConversationDirectory(QString::fromLatin1(rest));
            break;
        case 2: {
            const ConversationSyncState state = ConversationSyncState::decode(conversationcoding::parseFile(rest));
            if (!(ConversationSyncState::decode(state.encode()) == state))
                std::abort();
            break;
        }
        case 3: {
            const std::string viaText = readOutcome([&] { return conversationcoding::decodeRecordFile(rest); });
            const std::string viaDocument =
                readOutcome([&] { return conversationcoding::decodeRecord(conversationcoding::parseFile(rest)); });
            if (viaText != viaDocument)
                std::abort();
            const QString payload = QString::fromLatin1(deflateRaw(rest).toBase64());
            unpackConversationRecord(payload, QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001"));
            break;
        }
        }
    } catch (const ConversationError &) {
    } catch (const ConversationPayloadError &) {
    } catch (const ConversationEncodingError &) {
    } catch (const json::DecodeError &) {
    }
    return 0;
}

} // namespace vesko::fuzz
