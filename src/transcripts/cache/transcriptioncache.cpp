/*
 * Holds a single text with its time, rich text and literal flag, which update() and clear()
 * overwrite together and richTextFor() hands out by matching the text.
 */
#include "transcriptioncache.h"

#include "clock.h"

namespace vesko {

TranscriptionCache::TranscriptionCache(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

std::optional<QByteArray> TranscriptionCache::richTextFor(const QString &text) const
{
    // An empty optional equals no string, not even an empty one.
    return m_richText && m_cachedText == text ? m_richText : std::nullopt;
}

void TranscriptionCache::update(const QString &text, const std::optional<QByteArray> &richText, bool literal)
{
    m_cachedText = text;
    Q_EMIT cachedTextChanged();
    m_cachedAt = m_clock.wallNow();
    Q_EMIT cachedAtChanged();
    m_richText = richText;
    m_literal = literal;
}

void TranscriptionCache::clear()
{
    m_cachedText.reset();
    Q_EMIT cachedTextChanged();
    m_cachedAt.reset();
    Q_EMIT cachedAtChanged();
    m_richText.reset();
    m_literal = false;
}

TranscriptionCache &lastTranscriptionCache()
{
    // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
    static TranscriptionCache *cache = new TranscriptionCache();
    return *cache;
}

} // namespace vesko

#include "moc_transcriptioncache.cpp"
