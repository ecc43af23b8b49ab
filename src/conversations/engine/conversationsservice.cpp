/*
 * Turns the service's state into the text for a start that would be refused, or into none; the
 * first matching check wins, so their order matters.
 */
#include "conversationsservice.h"

namespace vesko {

QString refusedConversationStartTitle() { return QStringLiteral("Запись разговора не началась"); }

std::optional<QString> refusedConversationStart(ConversationsService &conversations)
{
    if (!conversations.ownerID() || conversations.isRecording())
        return std::nullopt;
    // Reached only when nothing records, so audio still owned here means the last recording is
    // ending.
    if (conversations.ownsAudio())
        return QStringLiteral("Предыдущая запись разговора ещё завершается. Попробуй ещё раз через несколько секунд.");
    if (conversations.isPreparingAssets())
        return QStringLiteral("Пакет разговоров ещё готовится. Ход подготовки — в разделе «Разговоры» окна Vesko.");
    if (!conversations.hasAssets())
        return QStringLiteral("Пакет разговоров не подготовлен. Подробности — в разделе «Разговоры» окна Vesko.");
    return std::nullopt;
}

} // namespace vesko

#include "moc_conversationsservice.cpp"
