// Voice-print relearning: a corrected conversation's prints computed again from its audio
// and its turns, off the main thread, and kept only while the dialogue stayed as it was.
#include "conversationsmodel.h"
#include "enginefailures.h"
#include "enginetasks.h"

#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace vesko {

void ConversationsModel::relearnVoicePrintsOnce(const QString &owner)
{
    const QString key = relearnedKeyPrefix() + owner;
    if (m_defaults.boolValue(key) || !m_options.voicePrints)
        return;
    QStringList ids;
    for (const ConversationRecord &record : records()) {
        if (record.corrected && record.state == ConversationRecord::State::ready)
            ids.append(record.id);
    }
    // One conversation after another: each reads its whole audio.
    enginetasks::spawn([weak = QPointer<ConversationsModel>(this), ids, owner, key]() -> QCoro::Task<> {
        bool printed = true;
        for (const QString &id : ids) {
            if (!weak)
                co_return;
            printed = co_await weak->relearnVoicePrints(id, owner);
            if (!printed)
                break;
        }
        // Without a voice printer nothing was relearned: the key waits for a load that has one.
        // An owner change meanwhile leaves it unset too: the next load relearns.
        if (weak && printed && weak->m_ownerID == owner)
            weak->m_defaults.setValue(key, true);
    });
}

QCoro::Task<bool> ConversationsModel::relearnVoicePrints(QString id, QString owner)
{
    if (m_ownerID != owner || m_runID == id || !record(id))
        co_return true;
    QPointer<ConversationsModel> self(this);
    const std::shared_ptr<ConversationLibrary> library = m_library;
    const ConversationPrintRelearner printer = m_options.voicePrints;
    QString folder;
    try {
        folder = co_await library->folderURL(owner, id);
    } catch (...) {
        co_return true;
    }
    if (!self)
        co_return true;
    if (!printer)
        co_return false;
    const auto found = record(id);
    if (!found)
        co_return true;
    const QStringList signatures = conversationTurnSignatures(*found);

    // The user's own speaker: the first of the speaking order linked to the holder's person.
    std::optional<int> me;
    if (const auto holder = m_directory.mePerson()) {
        for (const int speaker : found->speakerOrder) {
            const auto linked = found->speakerPeople.find(speaker);
            if (linked != found->speakerPeople.end() && linked->second == holder->id) {
                me = speaker;
                break;
            }
        }
    }
    using Prints = std::optional<std::map<int, QList<float>>>;
    const std::function<Prints()> compute = [printer, folder, copy = *found, me]() -> Prints {
        try {
            return printer(folder, copy, me);
        } catch (const std::exception &error) {
            DiagnosticLogger::shared().warn(enginetasks::category(),
                                            QStringLiteral("voice prints not computed: %1").arg(QString::fromUtf8(error.what())));
            return std::map<int, QList<float>>{};
        }
    };
    const Prints result = co_await QtConcurrent::run(compute);
    if (!result)
        co_return false;
    const std::map<int, QList<float>> &computed = *result;
    if (!self || m_ownerID != owner || computed.empty())
        co_return true;
    auto now = record(id);
    // A changed dialogue has scheduled a relearning of its own.
    if (!now || conversationTurnSignatures(*now) != signatures)
        co_return true;

    const QList<int> speaking = now->speakingSpeakers();
    std::map<int, QList<float>> prints;
    for (const auto &[speaker, print] : now->voicePrints) {
        if (speaking.contains(speaker))
            prints.emplace(speaker, print);
    }
    for (const auto &[speaker, print] : computed) {
        if (speaking.contains(speaker))
            prints[speaker] = print;
    }
    if (prints == now->voicePrints)
        co_return true;
    now->voicePrints = std::move(prints);
    save(std::move(*now));
    co_return true;
}

} // namespace vesko
