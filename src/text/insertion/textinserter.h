#pragma once
// @brief The one paste service: snapshot the clipboard, offer the text, check the target once
// more, press Ctrl+V (Ctrl+Shift+V in terminals, Shift+Insert with the text as PRIMARY too in
// xterm and rxvt), and keep at most one paste active.
//
// Failures are reason codes in lastFailure(), never exceptions:
//   "invalidated-before-offer", "clipboard-snapshot-unavailable", "clipboard-offer-failed",
//   "focus-or-context-changed-before-key", "keyboard-event-unavailable",
//   "copy-only" (the target cannot be reached by keys: the text stays on the clipboard).
//
// It also owns the per-note insertion records kept in the settings store.

#include "clipboardcopy.h"
#include "insertionplatform.h"

#include "clockfwd.h"

#include "pasteoperation.h"
#include "textcontext.h"

#include <QHash>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class TypedSettings;

class TextInserter : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock *clock = nullptr;
        Clipboard *clipboard = nullptr;
        KeySender *keys = nullptr;
        WindowSystem *windows = nullptr;
        /// Puts text for a person to paste on the Wayland clipboard as well; false when this
        /// session has none that native windows read (then the X11 CLIPBOARD alone serves).
        WaylandCopy waylandCopy = {};
    };
    using Operation = std::shared_ptr<PasteOperation>;

    explicit TextInserter(Services services, QObject *parent = nullptr);
    ~TextInserter() override;

    /// The process-wide inserter on the X11 layers (created on first use, main thread).
    static TextInserter &shared();

    static constexpr qint64 snapshotByteLimit = 134217728; // 128 MiB

    /// Offers the text, yields one turn of the event loop, checks again and presses the key.
    /// The operation when the key press was posted, else null with lastFailure() set.
    QCoro::Task<Operation> pasteAndWaitForKey(QString text, std::optional<QByteArray> richText,
                                              std::optional<qint32> targetPid,
                                              std::function<QCoro::Task<bool>()> stillValid, bool deviceOnly = false,
                                              bool keepText = false);
    /// Fire and forget: the key step runs in a later turn of the event loop.
    void paste(QString text, std::optional<QByteArray> richText, qint32 targetPid, std::function<bool()> stillValid,
               bool deviceOnly = false, bool keepText = false);
    /// `keepText`: nothing will confirm the paste, so its text stays on the clipboard.
    QCoro::Task<Operation> offer(QString text, std::optional<QByteArray> richText, std::optional<qint32> targetPid,
                                 bool deviceOnly = false, bool keepText = false);
    bool performKeyStep(const Operation &operation, std::optional<qint32> targetPid, bool stillValid);
    void cancelActivePaste();
    QCoro::Task<std::optional<QList<ClipboardItem>>> snapshotClipboard();
    static std::optional<QByteArray> richTextPayload(const std::optional<QByteArray> &richText, const QString &text);
    bool postPasteKey(std::optional<qint32> targetPid = std::nullopt);
    QCoro::Task<std::optional<TextContext>> frontmostContext();
    /// For targets synthetic keys cannot reach (a native Wayland window): leaves the text on
    /// the clipboard for the user to paste, with reason "copy-only". Never loses the text.
    bool copyOnly(const QString &text);

    /// How offers to an application are steered.
    static bool isRemoteDesktop(const QString &identity);
    static bool isScreenSharing(const QString &identity);
    /// Terminals take Ctrl+Shift+V. The writing-category table can replace this check.
    static bool isTerminalIdentity(const QString &identity);
    /// Terminals that bind no Ctrl+Shift+V and paste PRIMARY with Shift+Insert (xterm, rxvt).
    static bool pastesPrimary(const QString &identity);
    std::function<bool(const QString &identity)> isTerminal = &TextInserter::isTerminalIdentity;

    const std::optional<QString> &lastFailure() const { return m_lastFailure; }
    Operation activePaste() const { return m_activePaste; }

    /// A program whose field took a dictation through EditableText after its paste key did
    /// nothing (the chord rebound): its next dictations go that way at once, without the wait
    /// for a paste that does not come. Forgotten when that fails, or for another program with
    /// the same process id.
    void rememberPasteIgnored(qint32 pid);
    void forgetPasteIgnored(qint32 pid);
    bool pasteIgnoredBy(qint32 pid) const;

    /// Replaces the synthetic key press (tests); the application never sets it.
    std::function<bool()> postPaste;
    /// Whether a target still answers; the default asks its accessibility connection.
    std::function<QCoro::Task<bool>(qint32 pid)> targetResponds;
    Duration hungLimit = std::chrono::seconds(20);

    Services &services() { return m_services; }

    // Insertion records, one per account and note, under "VeskoMac.insertion.<account>.<note>".
    using Record = QMap<QString, QString>;
    static QString insertionRecordKey(const QString &accountID, const QString &noteID);
    static std::optional<Record> insertionRecord(TypedSettings &settings, const std::optional<QString> &accountID,
                                                 const QString &noteID);
    static void writeInsertionRecord(TypedSettings &settings, const QString &accountID, const QString &noteID,
                                     const QString &name, const QString &bundleID, bool confirmed);
    static void recordInsertionSite(TypedSettings &settings, const QString &accountID, const QString &noteID,
                                    const QString &site);
    /// Removes every record of an account (with the account's data).
    static int removeInsertionRecords(TypedSettings &settings, const QString &accountID);

private:
    Services m_services;
    Operation m_activePaste;
    std::optional<QString> m_lastFailure;
    QHash<qint32, QString> m_pasteIgnored; // process id -> its program's identity
};

/// The badge of a note: "Вставлено на <site> в <name>" or "Текст передан в <name>".
std::optional<QString> insertionBadgeText(const std::optional<TextInserter::Record> &record);

} // namespace vesko
