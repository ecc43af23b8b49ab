// The account archive's one reader of outside input: the service's snapshot reply
// ("/v1/export/snapshot"), then what the archive builds from it (the selection and the
// entries' JSON, CSV and Markdown).
#include "fuzzentry.h"

#include <account/archive/accountarchivebuilder.h>
#include <account/archive/accountarchivemodel.h>
#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationerror.h>
#include <support/cancellation.h>

namespace vesko::fuzz {

int accountArchive(const QByteArray &input)
{
    using namespace ::vesko::archive;
    try {
        const AccountArchiveSnapshot remote = AccountArchiveSnapshot::decodeBytes(input);
        const AccountArchiveSnapshot selected = AccountArchiveModel::makeSelectedSnapshot(remote, remote.notes, std::nullopt, true, remote.createdAt);
        const QString owner = selected.conversations.isEmpty() ? QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666")
                                                               : selected.conversations.first().ownerID;
        (void)AccountArchiveBuilder::build(selected, {}, owner, true, true, QStringLiteral("/nonexistent-vesko-recordings"));
    } catch (const ::vesko::json::DecodeError &) {
    } catch (const ::vesko::CancelledError &) {
    } catch (const ::vesko::ConversationError &) {
    } catch (const ::vesko::ConversationEncodingError &) {
    } catch (const ArchiveFileError &) {
    }
    return 0;
}

} // namespace vesko::fuzz
