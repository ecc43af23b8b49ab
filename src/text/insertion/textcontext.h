#pragma once
// @brief The text around the caret of another application's focused field, and the rules
// that keep text insertion away from password fields, password managers and address bars.
//
// capture() and the other synchronous reads run on the accessibility worker (AtspiAccessibility); the
// suspending ones wait through AtspiAccessibility::quick. Parts are cut in characters (grapheme clusters),
// split at the selection's UTF-16 location and length.

#include "insertionplatform.h"

#include "clockfwd.h"

#include "atspiaccessibility.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesko {

struct TextContext {
    qint32 pid = 0;
    QString bundleID; // the application's identity, empty when it has none
    std::optional<QString> domain;
    QString before;
    QString selected;
    QString after;

    /// `hidden`: the application is on the accessibility bus but shows no focused object (a
    /// browser whose page tree is off): the field may be anything, a password field included.
    /// `noField`: the page itself has the focus, no field of it.
    enum class FieldSecurity { password, ordinary, unknown, hidden, noField };
    static QString name(FieldSecurity security);

    static constexpr int beforeLimit = 2000;
    static constexpr int selectedLimit = 20000;
    static constexpr int afterLimit = 1000;
    static constexpr qint64 valueUnitLimit = 1000000;

    // On the accessibility worker.
    static std::optional<TextContext> capture(qint32 pid, WindowSystem &windows);
    static std::optional<TextContext> captureWithRetry(qint32 pid, WindowSystem &windows);
    static bool isEligibleField(const AtspiElement &element);
    /// A page that has the focus itself (a browser's document that typing does not change).
    static bool isPageItself(const AtspiElement &element);
    /// A control that holds no text (a button, a check box, a menu item, a tab, a slider).
    static bool isControlWithoutText(const AtspiElement &element);
    static bool showsPlaceholder(const QString &value, const AtspiElement &element);
    static std::optional<QString> domainOf(const AtspiElement &element, Clock &clock = systemClock());
    static void enableManualAccessibility(qint32 pid);
    static FieldSecurity fieldSecurity(qint32 pid, double timeout);

    /// Whether an application identity belongs to a password manager, bank or wallet.
    static bool isExcludedApplication(const QString &bundleID);
    /// Splits a value at a UTF-16 range into the three cut parts (all empty for a placeholder).
    static void fillParts(TextContext &context, const QString &value, const AtspiTextRange &range, bool placeholder);

    // On the main thread.
    static QCoro::Task<FieldSecurity> fieldSecurity(qint32 pid, bool retry);
    static QCoro::Task<bool> isPasswordField(qint32 pid);
    /// Whether the program's focus is on the bus but offers no text to read (a word
    /// processor's canvas such as AbiWord's): what stands before the caret is unknown.
    static QCoro::Task<bool> focusOffersNoText(qint32 pid);
    /// For a paste without a captured target: allowed only into a field known to be ordinary.
    /// A field whose security cannot be read counts as a password field here, so that an
    /// unreadable password prompt never receives dictated text.
    static QCoro::Task<bool> allowsPasteWithoutTarget(qint32 pid);

    /// Recognition hints: the caller's words, then capitalised words around the caret.
    QStringList nameHints(const QStringList &words, bool includeContext) const;

    /// Uptime (seconds) at which accessibility was first switched on per pid. Linux toolkits
    /// follow the accessibility bus's own switch, so nothing is recorded here; the map stays
    /// for the delivery target's recency check.
    static QHash<qint32, double> &manualAccessibilityEnabledAt();
};

} // namespace vesko
