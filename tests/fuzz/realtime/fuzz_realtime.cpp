// One text frame from the realtime socket, to a client with one channel.
#include "fuzzentry.h"

#include <service/realtimeclient.h>
#include <support/clock.h>

namespace vesko::fuzz {

int realtime(const QByteArray &input)
{
    static RealtimeClient client(QUrl(QStringLiteral("ws://127.0.0.1:9/realtime/v1/websocket")), QStringLiteral("key"),
                                 [] { return QStringLiteral("token"); }, Clock::system());
    static RealtimeChannel *channel = [] {
        RealtimeChannel *c = client.channel(QStringLiteral("vesko-transcripts"));
        c->onPostgresChange(QStringLiteral("INSERT"), QStringLiteral("public"), QStringLiteral("transcripts"), {});
        return c;
    }();
    (void)channel;
    client.onMessage(QString::fromUtf8(input));
    return 0;
}

} // namespace vesko::fuzz
