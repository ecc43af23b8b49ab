#pragma once
// @brief The text field one dictation is delivered to.
//
// Captured over accessibility when a dictation starts; at delivery it proves that the same
// application, field, value and selection are still there, pastes through the TextInserter,
// confirms by reading the field again (30 ms polls for 0.8 s, longer for a loaded program:
// confirmationDeadline), and can later replace
// the inserted text. Every failure leaves one reason code in lastFailure():
//   owner-changed, application-not-foreground, field-not-focused, field-value-changed,
//   selection-changed, selection-write-<code>, selection-not-acknowledged, cancelled,
//   offer-failed, unconfirmed-<outcome>, unconfirmed-editable (taken through EditableText,
//   not read back as expected), copy-only (left on the clipboard: the field dropped what its
//   EditableText took, or nothing reaches it), application-closed, replacement-other-application,
//   replacement-focus-or-value-changed, replacement-changed-while-selecting,
//   replacement-value-changed, and the inserter's own codes.
//
// Main thread only; accessibility bodies run on AtspiAccessibility's worker. Ranges are UTF-16 units.

#include "dictatedjoin.h"
#include "insertionplatform.h"
#include "atspiaccessibility.h"
#include "cancellation.h"
#include "textcontext.h"
#include "textinserter.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class TextDeliveryTarget : public QObject {
    Q_OBJECT
public:
    struct PendingInsertion {
        QString fullValue;
        AtspiTextRange range;
    };
    struct Environment {
        Clock *clock = nullptr;
        WindowSystem *windows = nullptr;
        qint32 ownPid = 0; // this application's pid (0: QCoreApplication's)
    };
    using OwnerCheck = std::function<bool()>;
    using Pointer = std::shared_ptr<TextDeliveryTarget>;

    /// While the program times out and `keepTrying` says so, reads its focused field again.
    static QCoro::Task<Pointer> capture(qint32 pid, Environment environment, std::function<bool()> keepTrying = {});

    const qint32 pid;
    const QString name;
    const AtspiElement element;

    bool caretAtEnd() const;
    QString textAfterSelection() const;
    /// The text before the caret that the dictation continues, cut to 2,000 characters: in a
    /// terminal only what was typed on the prompt's line (the prompt and earlier output are
    /// not the person's sentence).
    QString textBeforeCaret() const;
    /// A terminal's screen, whose text is what it shows rather than a field's value.
    bool isTerminal() const { return m_terminal; }
    /// A spreadsheet's cell or a one-line field, which stores what it is given as it stands.
    bool isSingleLine() const { return m_singleLine; }
    /// What a person typed at a prompt: the caret's line after the last prompt mark ("$ ",
    /// "# ", "% ", "> ", "❯ "); empty without one.
    static QString typedOnPromptLine(const QString &screen, qint64 caret);
    /// Whether a terminal's screen, read after a paste, shows `text` once more than `before`
    /// did (whitespace and line wraps aside).
    static bool terminalShows(const std::optional<QString> &screen, const QString &before, const QString &text);
    QCoro::Task<TextContext> textContext();
    QCoro::Task<bool> isFocused();
    QCoro::Task<bool> stillMatches(OwnerCheck ownerIsCurrent);
    static bool sameText(const QString &a, const QString &b);

    /// The confirmation reads of a paste end 0.8 s after its key, or after the program took
    /// the text when that came later (its insertion is under way), moved on by the time the
    /// program took beyond a quick answer to the reads (a loaded program handles the key as
    /// late), by at most 4 s.
    static Duration confirmationDeadline(Duration pasted, std::optional<Duration> provided, Duration slowAnswers);
    static constexpr Duration kConfirmationWindow = std::chrono::milliseconds(800);
    static constexpr Duration kQuickAnswer = std::chrono::milliseconds(30);
    static constexpr Duration kSlowConfirmationLimit = std::chrono::seconds(4);

    QCoro::Task<bool> deliver(QString text, TextInserter *inserter, std::optional<QByteArray> richText,
                              bool joinsPrecedingText, OwnerCheck ownerIsCurrent, bool deviceOnly = false);
    QCoro::Task<bool> pasteAndConfirm(QString text, TextInserter *inserter, std::optional<QByteArray> richText,
                                      qint64 prefixUnits, OwnerCheck ownerIsCurrent, bool deviceOnly = false);
    struct Confirmed {
        AtspiElement element;
        QString text;
        AtspiTextRange range;
    };
    QCoro::Task<std::optional<Confirmed>> confirmedInsertion();
    QCoro::Task<bool> writeSelection();
    QCoro::Task<bool> replacePendingInsertion(QString text, TextInserter *inserter, std::optional<QByteArray> richText,
                                              OwnerCheck ownerIsCurrent);

    static std::optional<std::pair<QString, AtspiTextRange>> matchInsertion(const std::optional<QString> &value,
                                                                     const QString &fullValue, const AtspiTextRange &range);
    static std::optional<std::pair<QString, AtspiTextRange>> matchAfterPlaceholder(const std::optional<QString> &value,
                                                                            const QString &expected,
                                                                            const AtspiTextRange &range,
                                                                            const QString &fullValue,
                                                                            const AtspiTextRange &insertionRange);

    const QString &expected() const { return m_expected; }
    AtspiTextRange range() const { return m_range; }
    bool expectedIsPlaceholder() const { return m_expectedIsPlaceholder; }
    const std::optional<PendingInsertion> &pendingInsertion() const { return m_pendingInsertion; }
    bool inserted() const { return m_inserted; }
    const std::optional<QString> &lastFailure() const { return m_lastFailure; }
    /// The paste operation of the last paste (for logs and the dictation flow).
    TextInserter::Operation lastOperation() const { return m_lastOperation; }

    struct Captured {
        AtspiElement element;
        QString text;
        AtspiTextRange range;
        bool placeholder = false;
        bool terminal = false;
        bool singleLine = false;
    };
    struct Observation {
        bool focused = false;
        std::optional<QString> value;
        std::optional<AtspiTextRange> range;
    };
    // Accessibility bodies, synchronous, on the worker; each retries once after a time-out.
    static std::optional<Captured> readCaptured(qint32 pid, bool excluded, bool *timedOut = nullptr);
    static Observation readObservation(const AtspiElement &element, qint32 pid, bool *timedOut = nullptr);
    static bool readIsFocused(const AtspiElement &element, qint32 pid);
    static std::optional<QString> readValue(const AtspiElement &element);
    /// The paragraphs of the document a paragraph field belongs to, one a line.
    static std::optional<QString> readDocumentText(const AtspiElement &element, qint32 pid);
    /// Whether a document's paragraphs hold a multi-line insertion's whole value (no-break
    /// spaces read as spaces, a final space dropped).
    static bool documentHoldsInsertion(const std::optional<QString> &document, const QString &fullValue);
    static int writeSelectedRange(const AtspiElement &element, const AtspiTextRange &range);
    static TextContext readContext(const AtspiElement &element, qint32 pid, const QString &bundleID,
                                      const QString &text, const AtspiTextRange &range);
    static bool accessibilityRecentlyEnabled(qint32 pid, Clock &clock);

private:
    /// `text` without the space after its last word where the field keeps none.
    QString withoutTrailingSpace(QString text) const;
    TextDeliveryTarget(qint32 pid, QString name, Captured captured, Environment environment);
    enum class SelectionWait { delivery, replacement };
    /// What a check makes of a program that answered none of its reads.
    enum class Unanswered { fails, keepsThePassedCheck };
    QCoro::Task<bool> validityCheck(const OwnerCheck &ownerIsCurrent, bool record,
                                    Unanswered unanswered = Unanswered::fails);
    /// The check between the offer and the paste key, after a check of this paste passed.
    QCoro::Task<bool> checkBeforeKey(OwnerCheck ownerIsCurrent);
    QCoro::Task<bool> awaitSelection(SelectionWait mode, const OwnerCheck &ownerIsCurrent);
    void promote(const QString &value, const AtspiTextRange &range);
    /// Puts `text` over the captured range through EditableText and confirms it by reading.
    QCoro::Task<bool> insertThroughEditableText(QString text, QString fullValue, AtspiTextRange insertion, Duration since);
    bool frontmostIsTarget();

    Environment m_env;
    QString m_expected;
    AtspiTextRange m_range;
    bool m_expectedIsPlaceholder = false;
    bool m_terminal = false;
    bool m_singleLine = false;
    std::optional<PendingInsertion> m_pendingInsertion;
    bool m_inserted = false;
    bool m_checkedNow = false; ///< validityCheck() passed in this turn, just before pasteAndConfirm()
    std::optional<QString> m_lastFailure;
    TextInserter::Operation m_lastOperation;

public:
    /// The calling task's cancellation: observed at the start of a paste, before every
    /// confirmation read and by every sleep.
    CancellationToken cancelToken;
};

} // namespace vesko
