// Against the test desktop's PulseAudio daemon: the default sink's volume goes down while
// lowered and back afterwards.
#include "musiccontroller.h"

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace vesko::flow;

namespace {
int pactlVolume()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")});
    p.waitForFinished(5000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const int percent = out.indexOf(u'%');
    if (percent < 0)
        return -1;
    int start = percent;
    while (start > 0 && out.at(start - 1).isDigit())
        --start;
    return out.mid(start, percent - start).toInt();
}
void pactlSet(int percent)
{
    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                                                QString::number(percent) + u'%'});
}
} // namespace

TEST(PulseVolumeTest, LowersAndRestoresTheDefaultSink)
{
    // The sink is the test desktop's speaker, which later tests listen to: leave it as found.
    const int found = pactlVolume();
    const auto restore = qScopeGuard([found] {
        if (found >= 0)
            pactlSet(found);
    });
    pactlSet(60);
    ASSERT_EQ(pactlVolume(), 60) << "no PulseAudio sink in this session";
    auto backend = std::make_shared<PulseVolumeBackend>();
    EXPECT_EQ(backend->readVolume(), 60);
    MusicController music(backend);
    music.lowerVolume();
    music.drain();
    EXPECT_EQ(pactlVolume(), 12);
    music.restoreVolume();
    music.drain();
    EXPECT_EQ(pactlVolume(), 60);
}
