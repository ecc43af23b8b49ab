#pragma once
// @brief Scriptable fakes of the insertion layers, for tests of text insertion and of its
// users (the dictation flow, the correction tracker).
//
// FakeDesktop wires them together: its key sender "pastes" by asking the fake clipboard for
// the offered text as the target application would, and types it into the focused fake
// field, where the field's script decides what really shows up.
//
//   FakeDesktop desktop(clock);
//   desktop.addApplication(42, "org.example.Editor", "Редактор");
//   desktop.accessibility->addField({.path = "/f", .pid = 42, .value = "Слово ", .selection = {6, 0}});
//   desktop.accessibility->setFocus(42, "/f");
//   TextInserter inserter(desktop.services());

#include "insertionplatform.h"
#include "atspiaccessibility.h"
#include "textinserter.h"
#include "editableinsertion.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <atomic>
#include <mutex>

namespace vesko {

class FakeAccessibility final : public AccessibilityBackend {
public:
    struct Field {
        // Every member has its initializer, so a designated list may leave any out.
        QString path{};
        qint32 pid = 0;
        QString value{};
        AtspiTextRange selection{};
        QString textRole{};
        QString identifier{};
        QString description{};
        QString placeholder{};
        QString url{};
        std::optional<bool> protectedContent{};
        QString parentPath{};
        qint32 reportedPid = 0;          // the pid the bus reports for it (0: pid)
        AtspiError selectionWriteError = AtspiError::success;
        bool selectionWriteIgnored = false; // accepted, never shown
        bool valueUnreadable = false;
        bool rangeUnreadable = false;
        bool editable = false;           // takes "insert-text"
        bool readsBackEmpty = false;     // its text reads "" once it took an insertion (GTK 4)
        bool dropsInsertion = false;     // takes "insert-text", answers success, keeps nothing
        bool answersInsertionLate = false; // makes the insertion, its answer times out
        QString role{};                  // the role it reads as ("terminal"); an entry when empty
        bool singleLine = false;         // a spreadsheet's cell or a one-line field
        bool noText = false;             // a canvas that offers no text at all (AbiWord's)
        bool readOnly = false;           // shows text that typing does not change (a page)
    };
    /// What a paste does to the field's value: the text as pasted, by default.
    /// `wrap`: a terminal breaks the pasted line after its first word, as its screen wraps.
    enum class PasteEffect { insert, ignore, trimTrailingWhitespace, dropTrailingCharacter, decompose, noBreakSpace, wrap };

    static AtspiElement elementFor(const QString &path, qint32 pid);

    void addField(Field field);
    void removeField(const QString &path);
    void setFocus(qint32 pid, const QString &path);
    /// The application is on the bus but shows no focused object (a browser with its page
    /// tree off).
    void hideFocus(qint32 pid);
    void modify(const QString &path, const std::function<void(Field &)> &change);
    Field field(const QString &path) const;
    /// Types `text` over the focused field's selection of `pid`, as the field's effect says.
    void paste(qint32 pid, const QString &text);

    std::atomic<bool> trusted{true};
    std::atomic<int> timeoutsLeft{0};      // the next calls end with cannotComplete
    std::atomic<int> hangingPid{0};        // every call to this pid's objects times out
    std::atomic<int> callDelayMs{0};       // a slow application (real time, on the worker)
    std::atomic<PasteEffect> pasteEffect{PasteEffect::insert};
    std::atomic<int> calls{0};
    std::atomic<int> editableInsertions{0};
    /// Runs before each read or write (on the worker); a non-success code ends the call.
    std::function<AtspiError(const AtspiElement &, const QString &attribute)> interceptor;

    bool isTrusted() override { return trusted; }
    AtspiError copyAttribute(const AtspiElement &element, const QString &attribute, QVariant &value) override;
    AtspiError setAttribute(const AtspiElement &element, const QString &attribute, const QVariant &value) override;
    qint32 pidOf(const AtspiElement &element) override;

private:
    AtspiError enter(const AtspiElement &element, const QString &attribute);
    mutable std::mutex m_mutex;
    QHash<QString, Field> m_fields;
    QHash<qint32, QString> m_focus;
    QSet<qint32> m_hiddenFocus;
};

class FakeWindowSystem final : public WindowSystem {
public:
    void add(ApplicationInfo app) { std::lock_guard g(m_mutex); m_apps.insert(app.pid, app); }
    void quit(qint32 pid);
    void setFrontmost(std::optional<qint32> pid) { std::lock_guard g(m_mutex); m_frontmost = pid; }
    void setUndeliverable(qint32 pid) { std::lock_guard g(m_mutex); m_undeliverable.insert(pid, true); }
    int activations = 0;
    /// Activating an application makes it frontmost unless this is false.
    bool activationWorks = true;

    std::optional<qint32> frontmostPid() override { std::lock_guard g(m_mutex); return m_frontmost; }
    std::optional<ApplicationInfo> application(qint32 pid) override;
    bool activate(qint32 pid) override;
    bool canDeliver(qint32 pid) override { std::lock_guard g(m_mutex); return !m_undeliverable.contains(pid); }
    bool tellsEveryFocus() override { return !waylandSession; }
    /// A Wayland session: no frontmost application may mean a native window has the focus.
    std::atomic<bool> waylandSession{false};
    /// What the session's accessibility tree names when asked: this application becomes
    /// frontmost, after `unansweredAsks` asks that got no answer in time.
    std::optional<qint32> focusWhenAsked;
    int unansweredAsks = 0;
    int asks = 0;
    QCoro::Task<AskedFocus> askFocus() override;

private:
    std::mutex m_mutex;
    QHash<qint32, ApplicationInfo> m_apps;
    QHash<qint32, bool> m_undeliverable;
    std::optional<qint32> m_frontmost;
};

class FakeClipboard final : public Clipboard {
public:
    /// A requestor asks for one type. Target requests are reported to the offer (on the main
    /// thread, in a later turn); others are served and not counted.
    std::optional<QByteArray> request(const QString &type, bool fromTarget);
    /// The user (or another application) copies something.
    void userCopies(QList<ClipboardItem> items);
    QList<ClipboardItem> items() const { return m_items; }
    bool hasOffer() const { return m_offer.has_value(); }
    const std::optional<ClipboardOffer> &offer() const { return m_offer; }

    bool snapshotFails = false;
    bool writeFails = false;
    int offers = 0;
    /// Runs once an offer is written (main thread).
    std::function<void()> onOffer;

    qint64 changeCount() const override { return m_changeCount; }
    QCoro::Task<std::optional<QList<ClipboardItem>>> snapshot(qint64 byteLimit) override;
    bool writeOffer(const ClipboardOffer &offer) override;
    void clear() override;
    bool writeItems(const QList<ClipboardItem> &items) override;

private:
    qint64 m_changeCount = 0;
    QList<ClipboardItem> m_items;
    std::optional<ClipboardOffer> m_offer;
};

class FakeKeySender final : public KeySender {
public:
    bool available = true;
    QList<PasteChord> chords;
    std::function<void(PasteChord)> onPaste;
    bool isAvailable() override { return available; }
    bool postPaste(PasteChord chord) override;
};

/// The four fakes, wired so that a key press pastes the offer into the focused field.
class FakeDesktop {
public:
    explicit FakeDesktop(Clock &clock);
    ~FakeDesktop();
    void addApplication(qint32 pid, const QString &identity, const QString &name, bool frontmost = true);
    TextInserter::Services services();

    Clock &clock;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    FakeWindowSystem windows;
    FakeClipboard clipboard;
    FakeKeySender keys;
    /// Whether the target asks for the data when the key arrives (false: a paste that goes nowhere).
    bool targetReadsClipboard = true;
    /// The chord the focused application reacts to (a terminal ignores Ctrl+V).
    std::optional<PasteChord> acceptedChord;
};

} // namespace vesko
