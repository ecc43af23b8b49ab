/*
 * Converts the message to UTF-8 once, so what() can return a pointer without allocating.
 */
#include "conversationerror.h"

namespace vesko {

ConversationError::ConversationError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

ConversationError conversationError(QString message) { return ConversationError(std::move(message)); }

} // namespace vesko
