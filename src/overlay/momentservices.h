#pragma once
// @brief What the post-dictation moment needs of its neighbours: the application model
// (MomentHost), the dictation tips (MomentTips) and the captured field (MomentTarget). The
// application wires the real ones; tests use fakes.

#include <support/cancellation.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {
class TextDeliveryTarget;
}

namespace vesko::overlay {

/// The saved transcript of a delivered dictation, as far as the moment reads it.
struct MomentNote {
    struct Stylization {
        QString id;
        QString style;
        QString text;
    };
    QString id;
    QString language;
    QString rawText;
    QString cleanText;
    bool deviceOnly = false;
    QList<Stylization> stylizations;
    /// The clean text, or the raw text when it is empty.
    QString text() const { return cleanText.isEmpty() ? rawText : cleanText; }
};

enum class MomentTip { Styles, Translation };

/// The dictation tips of the signed-in owner.
class MomentTips {
public:
    virtual ~MomentTips() = default;
    virtual std::optional<MomentTip> choose(int words, bool stylesAllowed, bool translationAllowed,
                                            const QDateTime &now) = 0;
    virtual void markPresented(MomentTip tip, bool later, const QDateTime &now) = 0;
    virtual void markUsed(MomentTip tip) = 0;
    virtual void markUsedHistoryStyles(const QStringList &styles) = 0;
    virtual void markUsedStyleLanguage(const std::optional<QString> &style, const std::optional<QString> &language) = 0;
    virtual void recordSuccess(const QString &noteID) = 0;
};

/// The field a dictation was delivered to.
class MomentTarget {
public:
    using OwnerCheck = std::function<bool()>;
    virtual ~MomentTarget() = default;
    virtual QString expected() const = 0;
    /// The captured selection's location, in UTF-16 units.
    virtual qint64 selectionLocation() const = 0;
    virtual QString textAfterSelection() const = 0;
    virtual QCoro::Task<bool> isFocused() = 0;
    virtual QCoro::Task<bool> replacePendingInsertion(QString text, std::optional<QByteArray> richText,
                                                      OwnerCheck ownerIsCurrent) = 0;
    virtual std::optional<QString> lastFailure() const = 0;
    /// The captured field itself, which the correction tracker watches after a replacement;
    /// none when the target is not a captured field.
    virtual std::shared_ptr<TextDeliveryTarget> deliveryTarget() const { return nullptr; }
};

/// The application model, feature state and shared services, seen from the moment.
class MomentHost {
public:
    virtual ~MomentHost() = default;

    /// "<user>:<session generation>:<account revision>".
    virtual QString sessionScope() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual bool hasInternet() const = 0;
    /// The recognition setting is automatic or cloud (styles need the service).
    virtual bool recognitionAllowsStyles() const = 0;
    virtual bool processingNote() const = 0;
    virtual std::optional<QString> recordingStyle() const = 0;
    virtual std::optional<QString> recordingOutput() const = 0;
    virtual bool recordingIsVoiceEdit() const = 0;
    virtual QString dictationLanguage() const = 0;
    virtual QString outputStyle() const = 0;
    virtual QString outputLanguage() const = 0;
    /// Saves the defaults of future dictations (and announces them).
    virtual void setOutputStyle(const QString &style) = 0;
    virtual void setOutputLanguage(const QString &language) = 0;
    virtual QStringList historyStyles() const = 0;
    virtual MomentTips *tips() = 0;
    /// The panel's note shows `versionID` on the notes page (none: the recognised text).
    virtual void setSelectedVersion(const QString &noteID, const std::optional<QString> &versionID) = 0;

    /// A stored stylization of the note; its id. Throws on failure, CancelledError when cancelled.
    virtual QCoro::Task<QString> transform(MomentNote note, std::optional<QString> style,
                                           std::optional<QString> language, QString text,
                                           std::optional<QString> sourceLanguage, CancellationToken cancel) = 0;
    /// The stored transcript; throws when there is no transcript database or the read fails.
    virtual QCoro::Task<std::optional<MomentNote>> readTranscript(QString noteID) = 0;

    virtual bool writeClipboard(const QString &text, const std::optional<QByteArray> &richText) = 0;
    virtual bool soundEnabled() const = 0;
    virtual float soundVolume() const = 0;

    // Fitting a replacement to the field (the dictation output stage).
    virtual bool keepFinalDictationPeriod() const = 0;
    virtual QString removingFinalPeriod(const QString &text, bool keep) const = 0;
    virtual bool startsSentence(const QString &after, const QString &before) const = 0;
    virtual QString addingFinalPeriod(const QString &text) const = 0;
    virtual QString adjustCaseForPrecedingText(const QString &text, const QString &before,
                                               const QStringList &keepCaseWords) const = 0;
    /// The dictionary's words followed by its corrections.
    virtual QStringList keepCaseWords() const = 0;

    // After a replacement.
    /// The text now in the field becomes the last text, with its rich form, pasted again
    /// unchanged when `literal`.
    virtual void replaceLastTranscript(const QString &text, const std::optional<QByteArray> &richText, bool literal) = 0;
    virtual bool autoLearnCorrections() const = 0;
    virtual std::optional<QString> signedInUserID() const = 0;
    virtual void trackCorrections(std::shared_ptr<MomentTarget> target, const QString &text, const QString &userID,
                                  bool deviceOnly) = 0;
    virtual std::optional<QString> errorText() const = 0;
    virtual void setErrorShownInOverlay(const QString &text) = 0;

    /// The person agreed that the browser of desktop entry `entryId` be started with its page
    /// tree on: its launcher is made. A sentence when that failed, none when done.
    virtual std::optional<QString> makeBrowserLauncher(const QString &entryId)
    {
        (void)entryId;
        return QStringLiteral("Не удалось сделать ярлык.");
    }
};

} // namespace vesko::overlay
