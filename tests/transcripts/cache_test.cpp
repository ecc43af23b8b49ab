// The last-transcription cache.

#include "cache/transcriptioncache.h"
#include "virtualclock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

TEST(TranscriptionCache, UpdatesReplaceEveryFieldAndClearResets)
{
    // This clock moves only when told to, so the cached time can be compared for equality.
    VirtualClock clock;
    TranscriptionCache cache(clock);
    EXPECT_FALSE(cache.cachedText());
    EXPECT_FALSE(cache.cachedAt());
    EXPECT_FALSE(cache.richText());
    EXPECT_FALSE(cache.literal());

    // Attached before the first update, so the counts cover each change from the empty state on.
    QSignalSpy text(&cache, &TranscriptionCache::cachedTextChanged);
    QSignalSpy at(&cache, &TranscriptionCache::cachedAtChanged);
    cache.update("первый", QByteArray("{\\rtf1 первый}"), true);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(at.count(), 1);
    EXPECT_EQ(cache.cachedAt(), clock.wallNow());

    // Without this step both updates would carry the same time, and a cache that kept the first
    // one would pass.
    clock.advance(5s);
    cache.update("второй", std::nullopt, false);
    EXPECT_EQ(cache.cachedText(), "второй");
    EXPECT_EQ(cache.cachedAt(), clock.wallNow());
    EXPECT_FALSE(cache.richText()); // an absent rich text removes the previous one
    EXPECT_FALSE(cache.literal());

    cache.update("третий", QByteArray("{\\rtf1}"), true);
    cache.clear();
    // Three updates and one clear; clearing signals both properties like an update does.
    EXPECT_EQ(text.count(), 4);
    EXPECT_EQ(at.count(), 4);
    EXPECT_FALSE(cache.cachedText());
    EXPECT_FALSE(cache.cachedAt());
    EXPECT_FALSE(cache.richText());
    EXPECT_FALSE(cache.literal());
    EXPECT_FALSE(cache.hasCachedText());
}

TEST(TranscriptionCache, RichTextGoesOnlyWithTheTextItWasMadeFor)
{
    VirtualClock clock;
    TranscriptionCache cache(clock);
    EXPECT_FALSE(cache.richTextFor("первый")); // nothing cached

    cache.update("первый", QByteArray("{\\rtf1 первый}"), true);
    // The comparison is exact: a trailing blank or a different case gives no rich text, so
    // formatting is not attached to a text it does not match.
    const struct {
        QString asked;
        std::optional<QByteArray> rich;
    } cases[] = {
        {"первый", QByteArray("{\\rtf1 первый}")},
        {"первый ", std::nullopt}, // another text, however close
        {"Первый", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cache.richTextFor(c.asked), c.rich) << c.asked.toStdString();

    // The text matches here, but the update brought no rich text and the earlier one must not show
    // through.
    cache.update("второй", std::nullopt, false);
    EXPECT_FALSE(cache.richTextFor("второй"));
}

TEST(TranscriptionCache, ProcessWideInstanceStartsEmpty)
{
    // Equal addresses prove one shared object. The check below holds only while no earlier test in
    // this process has filled it.
    EXPECT_EQ(&lastTranscriptionCache(), &lastTranscriptionCache());
    EXPECT_FALSE(lastTranscriptionCache().cachedText());
}

} // namespace
