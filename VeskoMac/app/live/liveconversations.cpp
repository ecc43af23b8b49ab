/*
 * Takes ownership of the shared conversations engine, gives it this object's hooks and passes its
 * changed signal on as its own.
 */
#include "liveconversations.h"

namespace vesko::app::live {

LiveConversations::LiveConversations(std::unique_ptr<::vesko::ConversationsModel> engine, QObject *parent)
    : ConversationsModel(parent)
    , m_engine(std::move(engine))
{
    m_engine->shareHooks(&hooks);
    connect(m_engine.get(), &::vesko::ConversationsModel::changed, this, &ConversationsModel::changed);
}

} // namespace vesko::app::live
