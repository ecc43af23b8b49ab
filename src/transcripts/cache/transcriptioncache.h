#pragma once
// @brief The last text Vesko put into another application, kept in memory only.
//
// The paste-last-dictation chord pastes it again and the tray's copy action offers its rich
// text. Every update replaces all four fields; there is no history and no expiry.
//
//   lastTranscriptionCache().update(text, rtf, /*literal=*/true);
//   if (const auto &text = lastTranscriptionCache().cachedText()) ...
//
// @note Main thread only.

#include "clockfwd.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace vesko {

class TranscriptionCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCachedText READ hasCachedText NOTIFY cachedTextChanged)
    Q_PROPERTY(QString cachedText READ cachedTextOrEmpty NOTIFY cachedTextChanged)
    Q_PROPERTY(QDateTime cachedAt READ cachedAtOrNull NOTIFY cachedAtChanged)
public:
    explicit TranscriptionCache(Clock &clock = systemClock(), QObject *parent = nullptr);

    const std::optional<QString> &cachedText() const { return m_cachedText; }
    const std::optional<QDateTime> &cachedAt() const { return m_cachedAt; }
    const std::optional<QByteArray> &richText() const { return m_richText; }
    /// The rich text, only when it was made for this very text.
    std::optional<QByteArray> richTextFor(const QString &text) const;
    /// Pasted again unchanged (apart from separating spaces) rather than fitted to the text
    /// around the cursor.
    bool literal() const { return m_literal; }

    bool hasCachedText() const { return m_cachedText.has_value(); }
    QString cachedTextOrEmpty() const { return m_cachedText.value_or(QString()); }
    QDateTime cachedAtOrNull() const { return m_cachedAt.value_or(QDateTime()); }

    void update(const QString &text, const std::optional<QByteArray> &richText, bool literal);
    void clear();

Q_SIGNALS:
    void cachedTextChanged();
    void cachedAtChanged();

private:
    Clock &m_clock;
    std::optional<QString> m_cachedText;
    std::optional<QDateTime> m_cachedAt;
    std::optional<QByteArray> m_richText;
    bool m_literal = false;
};

/// The process-wide cache, created empty on first use.
TranscriptionCache &lastTranscriptionCache();

} // namespace vesko
