#pragma once
// @brief The post-dictation moment: after a delivery, a small panel at the bottom centre says
// whether the text reached the field, offers copy, and restyles or translates it in place.
// Opened from the idle pill it edits the style and language of future dictations instead.
//
// Every presentation gets a fresh revision; timers and operations remember the revision and
// the session scope ("<user>:<generation>:<account revision>") they started under and do
// nothing once either changed. Main thread only; timers run on the injected clock.

#include "momentservices.h"

#include <controls/soundeffect.h>
#include "overlaymanager.h"
#include "overlaywindowing.h"

#include <support/clockfwd.h>

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vesko::overlay {


class DictationMoment;

/// The post-dictation panel: a floating panel that can also take the keyboard (its menus).
class MomentPanel : public OverlayPanel {
public:
    virtual void makeKey() = 0;
    /// The view starts afresh (its menu, hover and error-detail state).
    virtual void resetView() = 0;
    /// The panel has the keyboard focus (a screen reader's user is in it).
    virtual bool hasFocus() const { return false; }
    /// The panel takes the keyboard focus at the user's asking, its first control focused;
    /// ordered out, it gives the focus back to the window that had it.
    virtual void takeKeyboard() {}
};
using MomentPanelFactory = std::function<std::unique_ptr<MomentPanel>(DictationMoment &, const QSizeF &)>;

class DictationMoment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the feature state owns the moment")
    Q_PROPERTY(int tip READ tipIndex NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(QString style READ style NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool isAwaitingDelivery READ isAwaitingDelivery NOTIFY changed)
    Q_PROPERTY(QString error READ errorText WRITE setErrorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool inserted READ inserted NOTIFY changed)
    Q_PROPERTY(bool insertionUncertain READ insertionUncertain NOTIFY changed)
    Q_PROPERTY(QString failureReason READ failureReasonText NOTIFY changed)
    Q_PROPERTY(bool transformed READ transformed NOTIFY changed)
    Q_PROPERTY(bool preferencesOnly READ preferencesOnly NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QDateTime dismissAt READ dismissAtValue NOTIFY changed)
    Q_PROPERTY(QDateTime processingStartedAt READ processingStartedAtValue NOTIFY changed)
    Q_PROPERTY(bool growsFromCapsule READ growsFromCapsule WRITE setGrowsFromCapsule NOTIFY changed)
    Q_PROPERTY(bool pasteShortcutEnabled READ pasteShortcutEnabled NOTIFY changed)
    Q_PROPERTY(int initialMenu READ initialMenu NOTIFY changed)
    // Texts the view shows, derived here so they are tested once.
    Q_PROPERTY(QString insertedLabel READ insertedLabelText NOTIFY changed)
    Q_PROPERTY(QString fieldHint READ fieldHintText NOTIFY changed)
    Q_PROPERTY(QString uncertainLabel READ uncertainLabelText NOTIFY changed)
    /// The one fix the panel offers for what kept the text out (a browser to restart with its
    /// page tree on); empty when there is none.
    Q_PROPERTY(QString fixTitle READ fixTitle NOTIFY changed)
    Q_PROPERTY(QString processingLabel READ processingLabelText NOTIFY changed)
    Q_PROPERTY(QString styleTitle READ styleTitle NOTIFY changed)
    Q_PROPERTY(QString languageTitle READ languageTitle NOTIFY changed)

public:
    static constexpr double kAutoHide = 9;
    static constexpr double kAutoHideWithTip = 20;
    static constexpr double kCopyFeedback = 1.5;
    static constexpr double kExpandedSize = 500;

    DictationMoment(Clock &clock, std::shared_ptr<OverlayWindowing> windowing, MomentPanelFactory panels,
                       QObject *parent = nullptr);
    ~DictationMoment() override;

    /// The overlay manager whose idle pill and fading capsules give way to the panel.
    void setOverlayManager(OverlayManager *manager) { m_manager = manager; }
    void setPasteShortcutEnabled(bool enabled);
    /// The paste-again chord reaches only X windows (a Wayland session): the hints say so.
    void setPasteShortcutXWindowsOnly(bool xOnly);
    /// Where the copy sound plays; the application's player unless set.
    void setSoundPlayer(std::shared_ptr<controls::SoundEffectPlayer> sounds) { m_sounds = std::move(sounds); }

    void present(std::weak_ptr<MomentHost> host, MomentNote note, const QString &deliveredText,
                 std::shared_ptr<MomentTarget> target, bool inserted, bool growsFromCapsule,
                 std::optional<QByteArray> richText, bool insertionUncertain, std::optional<QString> failureReason);
    void dismiss();
    void openPreferences(std::weak_ptr<MomentHost> host);
    Q_INVOKABLE void show(bool expanded, int openMenu = -1);
    Q_INVOKABLE void hide();
    Q_INVOKABLE void selectStyle(const QString &style);
    Q_INVOKABLE void selectLanguage(const QString &language);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void chooseTip();
    Q_INVOKABLE void declineTip(bool later);
    Q_INVOKABLE void setHovering(bool hovering);
    Q_INVOKABLE void apply();
    Q_INVOKABLE void replaceDelivered();
    Q_INVOKABLE void restoreOriginal();
    Q_INVOKABLE void cancelOperation();
    /// Takes the fix fixTitle() offers; the hint then says how it went.
    Q_INVOKABLE void takeFix();
    /// The user's key to reach the panel: it takes the keyboard focus while it shows.
    void focusPanel();
    /// The key that reaches the panel while it shows, as a screen reader is told it with the
    /// result; empty while no key is held for it.
    void setPanelKeyName(const QString &name) { m_panelKeyName = name; }
    QString panelKeyName() const { return m_panelKeyName; }
    /// The part of the panel the view draws on; the rest lets clicks through to the window below.
    Q_INVOKABLE void setInteractiveFrame(const QRectF &frame);
    /// {caption, text} of an option's example, or an empty map.
    Q_INVOKABLE QVariantMap example(const QString &optionID) const;
    /// Rows of the two menus: [{option, value, title}].
    Q_INVOKABLE QVariantList styleOptions() const;
    Q_INVOKABLE QVariantList languageOptions() const;
    /// Where the pointer is on the screen: a menu row that comes under a pointer that has not
    /// moved since the menu opened is not taken as hovered.
    Q_INVOKABLE QPoint pointerPosition() const;
    /// The overlay manager's re-placement.
    void reposition(const ScreenArea &screen, double bottom);
    bool isCurrent(const QUuid &revision) const;
    bool scopeGuard() const;

    std::optional<MomentTip> tip() const { return m_tip; }
    bool expanded() const { return m_expanded; }
    QString style() const { return m_style; }
    QString language() const { return m_language; }
    QString text() const { return m_text; }
    bool busy() const { return m_busy; }
    bool isAwaitingDelivery() const { return m_awaitingDelivery; }
    std::optional<QString> error() const { return m_error; }
    bool inserted() const { return m_inserted; }
    bool insertionUncertain() const { return m_insertionUncertain; }
    std::optional<QString> failureReason() const { return m_failureReason; }
    bool transformed() const { return m_transformed; }
    bool preferencesOnly() const { return m_preferencesOnly; }
    bool copied() const { return m_copied; }
    std::optional<QDateTime> dismissAt() const { return m_dismissAt; }
    std::optional<QDateTime> processingStartedAt() const { return m_processingStartedAt; }
    bool growsFromCapsule() const { return m_growsFromCapsule; }
    void setGrowsFromCapsule(bool grows);
    bool hasPanel() const { return bool(m_panel); }
    /// A delivered text is held: the panel shows, or hid by itself and opens again on the key.
    bool holdsDelivery() const { return m_note.has_value() && !m_preferencesOnly && scopeGuard(); }
    bool panelVisible() const { return m_panel && m_panel->isVisible(); }
    MomentPanel *panel() const { return m_panel.get(); }
    QUuid revision() const { return m_revision; }
    bool styledText() const { return m_styledText; }
    QString lastDeliveredText() const { return m_lastDeliveredText; }
    QString lastDeliveredLanguage() const { return m_lastDeliveredLanguage; }
    QString resultLanguage() const { return m_resultLanguage; }
    bool hasOperation() const { return bool(m_operation); }
    /// The panel size for the current state.
    QSizeF panelSize() const;

    int tipIndex() const { return m_tip ? int(*m_tip) : -1; }
    QString errorText() const { return m_error.value_or(QString()); }
    void setErrorText(const QString &text);
    bool hasError() const { return m_error.has_value(); }
    QString failureReasonText() const { return m_failureReason.value_or(QString()); }
    QDateTime dismissAtValue() const { return m_dismissAt.value_or(QDateTime()); }
    QDateTime processingStartedAtValue() const { return m_processingStartedAt.value_or(QDateTime()); }
    bool pasteShortcutEnabled() const { return m_pasteShortcutEnabled; }
    int initialMenu() const { return m_openMenu; }
    QString insertedLabelText() const;
    QString fieldHintText() const;
    /// The chip of a paste nothing confirmed: "Текст скопирован" when the text was left on the
    /// clipboard, "Текст передан" when the program took it, else "Текст готов".
    QString uncertainLabelText() const;
    QString fixTitle() const;
    QString processingLabelText() const;
    /// What a screen reader says of the delivery: where the text went, its length and its words.
    QString spokenResult() const;
    QString styleTitle() const;
    QString languageTitle() const;

Q_SIGNALS:
    void changed();

private:
    struct Operation {
        CancellationSource source;
    };
    std::shared_ptr<MomentHost> host() const { return m_host.lock(); }
    void scheduleAutoHide();
    void cancelTimer(ClockTimerId &id);
    void finishOperation(const QUuid &revision);
    void handOver();
    void failOperation(const QUuid &revision, const QString &message, bool cancelled);
    static QCoro::Task<> runTransform(QPointer<DictationMoment> self, QUuid revision, MomentNote note,
                                      QString language, QString style, std::shared_ptr<Operation> operation);
    static QCoro::Task<> runReplacement(QPointer<DictationMoment> self, std::shared_ptr<MomentTarget> target,
                                        QString replacement, QUuid revision, std::shared_ptr<Operation> operation);

    Clock &m_clock;
    std::shared_ptr<OverlayWindowing> m_windowing;
    MomentPanelFactory m_panels;
    QPointer<OverlayManager> m_manager;

    std::optional<MomentTip> m_tip;
    bool m_expanded = false;
    QString m_style = QStringLiteral("none");
    QString m_language;
    QString m_text;
    bool m_busy = false;
    bool m_awaitingDelivery = false;
    std::optional<QString> m_error;
    bool m_inserted = false;
    bool m_insertionUncertain = false;
    std::optional<QString> m_failureReason;
    std::optional<QString> m_fixOutcome; ///< what the hint says once the fix was taken
    bool m_transformed = false;
    bool m_preferencesOnly = false;
    bool m_copied = false;
    std::optional<QDateTime> m_dismissAt;
    std::optional<QDateTime> m_processingStartedAt;
    bool m_growsFromCapsule = false;
    std::optional<MomentNote> m_note;
    std::shared_ptr<MomentTarget> m_target;
    std::weak_ptr<MomentHost> m_host;
    std::shared_ptr<controls::SoundEffectPlayer> m_sounds;
    std::optional<QString> m_scope;
    std::unique_ptr<MomentPanel> m_panel;
    std::shared_ptr<Operation> m_operation;
    ClockTimerId m_hideTask = 0;
    ClockTimerId m_copyFeedbackTask = 0;
    QUuid m_revision = QUuid::createUuid();
    bool m_styledText = false;
    std::optional<QByteArray> m_richText;
    QString m_lastDeliveredText;
    QString m_lastDeliveredLanguage = QStringLiteral("auto");
    QString m_resultLanguage = QStringLiteral("auto");
    bool m_pasteShortcutEnabled = true;
    bool m_pasteShortcutXWindowsOnly = false;
    QString m_panelKeyName;
    int m_openMenu = -1;
};

} // namespace vesko::overlay
