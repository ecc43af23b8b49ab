#pragma once
// @brief What a conversation view model shares: the conversations model it shows, kept weakly,
// and its one connection to that model's `changed`.
//
//   void Screen::setEngine(ConversationsModel *engine)
//   {
//       if (!followEngine(engine, this, &Screen::refresh))
//           return;
//       Q_EMIT engineChanged();
//       refresh();
//   }
#include "conversationsmodel.h"

#include <QObject>
#include <QPointer>

namespace vesko {

class EngineFollower {
public:
    ConversationsModel *engine() const { return m_engine; }

protected:
    EngineFollower() = default;
    ~EngineFollower() = default;

    /// Follows `engine` from now on, calling `follow` of `receiver` on each of its changes;
    /// false (and nothing changes) when it is the model followed already.
    template<typename Receiver, typename Follow>
    bool followEngine(ConversationsModel *engine, Receiver *receiver, Follow follow)
    {
        if (m_engine == engine)
            return false;
        QObject::disconnect(m_engineConnection);
        m_engine = engine;
        if (engine)
            m_engineConnection = QObject::connect(engine, &ConversationsModel::changed, receiver, follow);
        return true;
    }

    /// Stops calling back, keeping the model.
    void unfollowEngine() { QObject::disconnect(m_engineConnection); }

    QPointer<ConversationsModel> m_engine;

private:
    QMetaObject::Connection m_engineConnection;
};

} // namespace vesko
