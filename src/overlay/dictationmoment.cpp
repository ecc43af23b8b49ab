/*
 * Holds the state of the panel that follows a dictation, from delivery through restyling or
 * translation to putting the new text into the field. present() stores the delivery and may open
 * the panel. apply() starts runTransform(), whose result goes through handOver() to
 * replaceDelivered() and runReplacement(). Both coroutines and the timers outlive the call that
 * starts them, so they compare the revision and session scope before touching shared state.
 * dismiss() ends a presentation by renewing the revision and clearing the delivery, while hide()
 * takes only the panel away and leaves the delivery to be reopened. The view learns of changes
 * through the single changed() signal.
 */
#include "dictationmoment.h"

#include "outputexamples.h"
#include "overlaymanager.h"

#include <controls/pulsesoundeffectplayer.h>
#include <controls/screenreadernotice.h>
#include <shared/formatting.h>
#include <shared/outputlanguage.h>
#include <support/async.h>
#include <support/clock.h>
#include <support/graphemes.h>
#include <support/logging.h>
#include <support/shownerror.h>

#include <QCursor>
#include <QMetaObject>
#include <QRegularExpression>

#include <cmath>

namespace vesko::overlay {

VESKO_LOGGING_CATEGORY(lcDelivery, "Delivery")

namespace {

// Replaces the error's own message when an operation ends by cancellation, whether as an exception
// or as a token found cancelled after the request returned.
const QString kStopped = QStringLiteral("Обработка остановлена. Исходный текст сохранён.");
const QString kNoField = QStringLiteral("Не удалось найти поле. Скопируй результат и вставь вручную.");
const QString kReplaceFailed = QStringLiteral("Не удалось подтвердить замену. Результат можно скопировать и вставить вручную.");
// The message of an unreadable stored version, as the dictation flow words it.
const QString kReadFailed = QStringLiteral("Не удалось прочитать запись.");

/// The styles the application model produces; "custom", "none" and the rest mean the dictation.
bool isProducedStyle(const QString &style)
{
    // A style outside this list takes the last branch of runTransform(), which restores the
    // dictated text without a request.
    static const QStringList produced{QStringLiteral("raw"),   QStringLiteral("clean"), QStringLiteral("formal"),
                                      QStringLiteral("emoji"), QStringLiteral("brief"), QStringLiteral("warcraft"),
                                      QStringLiteral("papuas"), QStringLiteral("yoda")};
    return produced.contains(style);
}

// A ShownError carries text meant for the user and is passed on as it is; other exceptions go
// through unexpectedErrorText() under the "Delivery" label.
QString messageOf(const std::exception &error)
{
    if (const auto *shown = dynamic_cast<const ShownError *>(&error))
        return shown->text();
    return unexpectedErrorText(error, QStringLiteral("Delivery"));
}

} // namespace

DictationMoment::DictationMoment(Clock &clock, std::shared_ptr<OverlayWindowing> windowing,
                                       MomentPanelFactory panels, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_windowing(std::move(windowing))
    , m_panels(std::move(panels))
{
}

// A running coroutine holds its own reference to the Operation and a QPointer to this object, so
// it may resume after destruction. Cancelling only signals it; its null checks on self do the
// rest.
DictationMoment::~DictationMoment()
{
    cancelTimer(m_hideTask);
    cancelTimer(m_copyFeedbackTask);
    if (m_operation)
        m_operation->source.cancel();
}

// An id of 0 means that no timer is pending. The id is taken by reference and zeroed, so a
// repeated call does nothing.
void DictationMoment::cancelTimer(Clock::TimerId &id)
{
    if (id) {
        m_clock.cancel(id);
        id = 0;
    }
}

void DictationMoment::setPasteShortcutEnabled(bool enabled)
{
    m_pasteShortcutEnabled = enabled;
    Q_EMIT changed();
}

void DictationMoment::setPasteShortcutXWindowsOnly(bool xOnly)
{
    m_pasteShortcutXWindowsOnly = xOnly;
    Q_EMIT changed();
}

void DictationMoment::setGrowsFromCapsule(bool grows)
{
    if (grows == m_growsFromCapsule)
        return;
    m_growsFromCapsule = grows;
    Q_EMIT changed();
}

// An empty text clears the error altogether, so that hasError() turns false instead of reporting
// an error with no words.
void DictationMoment::setErrorText(const QString &text)
{
    m_error = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    Q_EMIT changed();
}

// False once the host is gone, the session has changed or dismiss() has cleared the stored scope.
// Methods that dereference host() straight after this check rely on it having found the host
// alive.
bool DictationMoment::scopeGuard() const
{
    const auto model = host();
    return model && m_scope && model->sessionScope() == *m_scope;
}

// Both halves matter: a new presentation in the same session changes only the revision, while a
// session change leaves the revision as it was.
bool DictationMoment::isCurrent(const QUuid &revision) const
{
    return scopeGuard() && revision == m_revision;
}

void DictationMoment::present(std::weak_ptr<MomentHost> weakHost, MomentNote note, const QString &deliveredText,
                                 std::shared_ptr<MomentTarget> target, bool inserted, bool growsFromCapsule,
                                 std::optional<QByteArray> richText, bool insertionUncertain,
                                 std::optional<QString> failureReason)
{
    // Runs before the host is looked at, so the former presentation ends and its operation is
    // cancelled even when the new host has already gone.
    dismiss();
    const auto model = weakHost.lock();
    if (!model)
        return;
    m_host = weakHost;
    m_note = note;
    m_text = deliveredText;
    m_target = std::move(target);
    m_inserted = inserted;
    m_insertionUncertain = insertionUncertain;
    m_failureReason = std::move(failureReason);
    // dismiss() leaves this value in place. Kept here, it would stand in for the new delivery's
    // hint and suppress its fix button.
    m_fixOutcome.reset();
    m_scope = model->sessionScope();

    const auto recordingStyle = model->recordingStyle();
    const auto recordingOutput = model->recordingOutput();
    m_style = recordingStyle.value_or(QStringLiteral("none"));
    // An empty language means no translation. With a recording output of "en" both the selection
    // and the result language are "en"; with none, the selection is empty and the result language
    // is the note's own.
    m_language = recordingOutput.value_or(QString());
    m_lastDeliveredText = deliveredText;
    m_lastDeliveredLanguage = m_resultLanguage = recordingOutput.value_or(note.language);
    // The delivered text counts as styled if it equals one of the note's stylizations exactly.
    // replaceDelivered() then leaves its whitespace and final period alone instead of treating it
    // as plain dictation.
    m_styledText = std::any_of(note.stylizations.begin(), note.stylizations.end(),
                               [&](const auto &s) { return s.text == deliveredText; });
    m_richText = std::move(richText);

    if (MomentTips *tips = model->tips()) {
        tips->markUsedHistoryStyles(model->historyStyles());
        tips->markUsedStyleLanguage(recordingStyle, recordingOutput);
        // Only a confirmed, non-blank insertion that was not a voice edit counts as a success. A
        // tip is also limited to a delivery that opens the panel, is not device-only and has no
        // other recording or processing under way.
        if (inserted && !insertionUncertain && !model->recordingIsVoiceEdit() && !deliveredText.trimmed().isEmpty()) {
            tips->recordSuccess(note.id);
            if (growsFromCapsule && !note.deviceOnly && !model->isRecording() && !model->isTranscribing()
                && !model->processingNote()) {
                m_tip = tips->choose(momentWordCount(deliveredText), model->hasInternet() && model->recognitionAllowsStyles(),
                                     model->hasInternet(), m_clock.wallNow());
            }
        }
    }
    // Must be set before show(), which reads it to decide whether the fading capsules are closed.
    // When it is false the delivery is held without a panel, and focusPanel() can open one later.
    m_growsFromCapsule = growsFromCapsule;
    Q_EMIT changed();
    if (growsFromCapsule)
        show(false, -1);
    // Spoken after show() because spokenResult() names the key only when a panel exists.
    controls::ScreenReaderNotice::say(spokenResult());
}

// Chooses the wording by outcome: inserted, uncertain, then failed. The full text is included, so
// the listener hears what was delivered and not only that it was.
QString DictationMoment::spokenResult() const
{
    const int words = momentWordCount(m_text);
    const QString count = QStringLiteral("%1 %2").arg(words).arg(
        russianPlural(words, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов")));
    QString said;
    if (m_inserted)
        said = QStringLiteral("Вставлено, %1: %2").arg(count, m_text);
    else if (m_insertionUncertain)
        said = QStringLiteral("%1, %2: %3").arg(uncertainLabelText(), count, m_text);
    else
        said = QStringLiteral("Не удалось вставить. %1. Текст, %2: %3").arg(fieldHintText(), count, m_text);
    // Said once the panel shows: the key that reaches it.
    if (m_panel && !m_panelKeyName.isEmpty()) {
        // Trailing spaces are allowed after the mark. A text ending in "мир" gets a period before
        // the key is named, while "мир! " already ends a sentence and gets none.
        static const QRegularExpression sentenceEnd(QStringLiteral("[.!?…]\\s*$"));
        if (!sentenceEnd.match(said).hasMatch())
            said += u'.';
        said += QStringLiteral(" Действия с текстом: %1.").arg(m_panelKeyName);
    }
    return said;
}

// Clears the delivery but keeps the selected style and language, which present() and
// openPreferences() set anew. It can be called when nothing is shown, since each step accepts an
// empty state.
void DictationMoment::dismiss()
{
    m_tip.reset();
    m_expanded = false;
    m_awaitingDelivery = false;
    // Renewed before the operation is cancelled, so a coroutine that resumes because of the
    // cancellation already finds its revision stale and leaves the new state alone.
    m_revision = QUuid::createUuid();
    if (m_operation)
        m_operation->source.cancel();
    m_operation.reset();
    cancelTimer(m_hideTask);
    cancelTimer(m_copyFeedbackTask);
    m_copied = false;
    m_dismissAt.reset();
    if (m_panel) {
        m_panel->orderOut();
        m_panel.reset();
    }
    m_note.reset();
    m_target.reset();
    m_host.reset();
    m_scope.reset();
    m_text.clear();
    m_error.reset();
    m_busy = false;
    m_inserted = false;
    m_insertionUncertain = false;
    m_transformed = false;
    m_preferencesOnly = false;
    m_styledText = false;
    m_richText.reset();
    m_failureReason.reset();
    m_lastDeliveredText.clear();
    m_lastDeliveredLanguage = m_resultLanguage = QStringLiteral("auto");
    Q_EMIT changed();
}

// Leaves the note, text, target, scope and revision untouched, so focusPanel() can show the same
// delivery again. An operation in progress is not cancelled either; dismiss() does that.
void DictationMoment::hide()
{
    m_tip.reset();
    m_expanded = false;
    cancelTimer(m_hideTask);
    m_dismissAt.reset();
    cancelTimer(m_copyFeedbackTask);
    m_copied = false;
    if (m_panel) {
        m_panel->orderOut();
        m_panel.reset();
    }
    Q_EMIT changed();
    // The idle panel that show() closed comes back here, provided the host still exists.
    if (host() && m_manager)
        m_manager->showIdlePanel();
}

// Uses the same panel without a note, so holdsDelivery() stays false and apply() stores the choice
// instead of transforming a text.
void DictationMoment::openPreferences(std::weak_ptr<MomentHost> weakHost)
{
    dismiss();
    const auto model = weakHost.lock();
    if (!model)
        return;
    m_host = weakHost;
    m_scope = model->sessionScope();
    m_preferencesOnly = true;
    m_style = model->outputStyle();
    m_language = model->outputLanguage();
    // A style and a language exclude each other in the selection. If both are stored, the language
    // wins and the style is shown as "none".
    if (!m_language.isEmpty())
        m_style = QStringLiteral("none");
    Q_EMIT changed();
    show(true, -1);
}

// The cases are ordered by precedence: expanded, then tip, then fix. A collapsed panel with a tip
// is 446 by 260 even if a fix is on offer; without a tip, the fix makes it 500 by 170 instead of
// 500 by 120.
QSizeF DictationMoment::panelSize() const
{
    if (m_expanded)
        return {kExpandedSize, kExpandedSize};
    if (m_tip)
        return QSizeF(446, 260);
    // A fix offered, or what came of it, takes a line and a button more.
    return !fixTitle().isEmpty() || m_fixOutcome ? QSizeF(500, 170) : QSizeF(500, 120);
}

void DictationMoment::show(bool expanded, int openMenu)
{
    // After dismiss() there is no scope, so a late call from the view cannot open an empty panel.
    if (!scopeGuard())
        return;
    if (m_manager) {
        m_manager->closeIdlePanel();
        if (m_growsFromCapsule)
            m_manager->closeFadingPanels();
    }
    cancelTimer(m_hideTask);
    m_dismissAt.reset();
    m_expanded = expanded;
    // Opening the full panel drops the tip for good; collapsing it afterwards gives the plain size
    // and the shorter hiding delay.
    if (expanded)
        m_tip.reset();
    // -1 opens no menu. chooseTip() passes 0 for the styles tip and 1 for the other.
    m_openMenu = openMenu;
    const QSizeF size = panelSize();
    // A panel that replaceDelivered() ordered out is still held and is reused here. Only after
    // hide() or dismiss() is a new one made.
    if (!m_panel)
        m_panel = m_panels(*this, size);
    m_panel->setSize(size);
    Q_EMIT changed();
    m_panel->resetView();
    // Centred on the full screen but resting on the bottom of the available area. With the centre
    // at x 960, the available bottom at 1040 and a size of 500 by 120, the origin is (710, 920).
    if (const auto screen = m_windowing->mainScreen())
        m_panel->setOrigin({screen->full.center().x() - size.width() / 2, screen->available.bottom() - size.height()});
    m_panel->orderFront();
    qCInfo(lcDelivery) << "Post-dictation panel shown" << (expanded ? "expanded" : "collapsed");
    // Only the collapsed panel counts down. The expanded one takes the keyboard and stays until
    // something closes it.
    if (expanded)
        m_panel->makeKey();
    else
        scheduleAutoHide();
}

// Uses the panel's present frame, so it keeps the size and moves the panel only. Differences of up
// to half a unit are ignored, which avoids needless moves from rounding.
void DictationMoment::reposition(const ScreenArea &screen, double bottom)
{
    if (!m_panel || !m_panel->isVisible())
        return;
    const QRectF frame = m_panel->frame();
    const double x = screen.full.center().x() - frame.width() / 2;
    if (std::abs(frame.x() - x) > 0.5 || std::abs(frame.bottom() - bottom) > 0.5)
        m_panel->setOrigin({x, bottom - frame.height()});
}

// m_dismissAt only tells the view when the panel will go; the scheduled timer does the hiding.
// Both come from the same delay, so 9 seconds gives a time 9000 ms ahead. Calling this again
// restarts the full delay.
void DictationMoment::scheduleAutoHide()
{
    const double delay = m_tip ? kAutoHideWithTip : kAutoHide;
    m_dismissAt = m_clock.wallNow().addMSecs(qint64(delay * 1000));
    Q_EMIT changed();
    cancelTimer(m_hideTask);
    // Captured by value, so a callback belonging to an earlier presentation cannot hide the panel
    // of a later one.
    const QUuid revision = m_revision;
    m_hideTask = m_clock.schedule(seconds(delay), this, [this, revision] {
        // The timer has fired, so its id is spent. Zeroing it first keeps hide() and
        // scheduleAutoHide() from cancelling an id that no longer stands for a pending timer.
        m_hideTask = 0;
        // Read by a screen reader's user, the panel waits for them.
        if (m_panel && m_panel->hasFocus() && scopeGuard() && revision == m_revision) {
            qCInfo(lcDelivery) << "Post-dictation panel stays: it has the keyboard";
            scheduleAutoHide();
            return;
        }
        if (scopeGuard() && revision == m_revision && !m_expanded) {
            qCInfo(lcDelivery) << "Post-dictation panel hidden by its timer";
            hide();
        }
    });
}

// Only records the choice; apply() acts on it. Picking a real style clears the language, while
// "none" leaves the language as it is.
void DictationMoment::selectStyle(const QString &style)
{
    m_style = style;
    if (style != QLatin1String("none")) {
        m_language.clear();
        const auto model = host();
        if (model && isMomentStyle(style) && model->tips())
            model->tips()->markUsed(MomentTip::Styles);
    }
    Q_EMIT changed();
}

// The counterpart of selectStyle(): a language resets the style to "none", and an empty language
// leaves the style alone.
void DictationMoment::selectLanguage(const QString &language)
{
    m_language = language;
    if (!language.isEmpty()) {
        m_style = QStringLiteral("none");
        const auto model = host();
        if (model && model->tips())
            model->tips()->markUsed(MomentTip::Translation);
    }
    Q_EMIT changed();
}

void DictationMoment::copy()
{
    // The session that owned the text is over, so the whole delivery is dropped and not just the
    // copy refused.
    if (!scopeGuard()) {
        dismiss();
        return;
    }
    const auto model = host();
    // A failed clipboard write ends here, so neither the sound nor the copied mark claims success.
    if (!model->writeClipboard(m_text, m_richText))
        return;
    if (model->soundEnabled()) {
        if (!m_sounds)
            m_sounds = controls::PulseSoundEffectPlayer::sharedHandle();
        m_sounds->play(controls::InterfaceSound::copy, controls::copySoundVolume(model->soundVolume()));
    }
    m_copied = true;
    Q_EMIT changed();
    // A second copy restarts the feedback. Copying at 0 s and again at 1 s keeps the mark until
    // 2.5 s, instead of the first timer removing it at 1.5 s.
    cancelTimer(m_copyFeedbackTask);
    m_copyFeedbackTask = m_clock.schedule(seconds(kCopyFeedback), this, [this] {
        m_copyFeedbackTask = 0;
        m_copied = false;
        Q_EMIT changed();
    });
}

void DictationMoment::declineTip(bool later)
{
    const auto model = host();
    if (!scopeGuard() || !m_tip || !model)
        return;
    if (model->tips())
        model->tips()->markPresented(*m_tip, later, m_clock.wallNow());
    m_tip.reset();
    // Shown again rather than merely redrawn, because without the tip the panel has another size
    // and the shorter delay.
    show(false, -1);
}

void DictationMoment::chooseTip()
{
    const auto model = host();
    if (!scopeGuard() || m_busy || !m_tip || !model)
        return;
    // Copied out because m_tip is reset before the last line chooses the menu from it.
    const MomentTip tip = *m_tip;
    if (model->tips())
        model->tips()->markPresented(tip, false, m_clock.wallNow());
    m_tip.reset();
    show(true, tip == MomentTip::Styles ? 0 : 1);
}

// Matters only while a tip is shown. Entering stops the countdown, and leaving starts the full 20
// seconds again rather than what was left.
void DictationMoment::setHovering(bool hovering)
{
    if (!scopeGuard() || !m_tip || m_expanded)
        return;
    cancelTimer(m_hideTask);
    m_dismissAt.reset();
    Q_EMIT changed();
    if (!hovering)
        scheduleAutoHide();
}

// Has two modes. In preferences the choice is written to the host and the panel hides; otherwise
// the held note is transformed with the chosen style or language.
void DictationMoment::apply()
{
    const auto model = host();
    if (!scopeGuard() || m_busy || !model)
        return;
    if (m_preferencesOnly) {
        model->setOutputStyle(m_style);
        model->setOutputLanguage(m_language);
        if (MomentTips *tips = model->tips()) {
            if (isMomentStyle(m_style))
                tips->markUsed(MomentTip::Styles);
            if (!m_language.isEmpty())
                tips->markUsed(MomentTip::Translation);
        }
        hide();
        return;
    }
    if (!m_note)
        return;
    // A style and a translation are never applied together.
    if (!m_language.isEmpty() && m_style != QLatin1String("none"))
        return;
    m_busy = true;
    m_error.reset();
    m_processingStartedAt = m_clock.wallNow();
    Q_EMIT changed();
    // Stored, like the busy flag, before the coroutine is called. It runs at once up to its first
    // suspension, and when it only restores the dictation it finishes within the call and clears
    // both.
    m_operation = std::make_shared<Operation>();
    runTransform(QPointer(this), m_revision, *m_note, m_language, m_style, m_operation);
}

// An empty frame is ignored and the former input shape stays, since a shape without area would let
// no click reach the panel.
void DictationMoment::setInteractiveFrame(const QRectF &frame)
{
    if (m_panel && frame.width() > 0 && frame.height() > 0)
        m_panel->setInputShape(InputShape::only(frame));
}

QPoint DictationMoment::pointerPosition() const { return QCursor::pos(); }

void DictationMoment::focusPanel()
{
    if (!scopeGuard())
        return;
    // Hidden by its timer while the result was still being read: the key said it reaches the
    // panel, so it opens the same delivery again (a replacement keeps its panel out meanwhile).
    if (!m_panel && holdsDelivery() && !m_busy) {
        qCInfo(lcDelivery) << "Post-dictation panel opens again on its key";
        show(false, -1);
    }
    // During a replacement the panel is held but ordered out, so the key has nothing to focus and
    // does nothing.
    if (!m_panel || !m_panel->isVisible())
        return;
    qCInfo(lcDelivery) << "Post-dictation panel takes the keyboard";
    m_panel->takeKeyboard();
}

// Only signals the token. The busy state stays until the coroutine resumes and finishes for
// itself.
void DictationMoment::cancelOperation()
{
    if (m_operation)
        m_operation->source.cancel();
}

// An operation from an earlier revision must not clear the busy flag or the Operation of the one
// that followed it.
void DictationMoment::finishOperation(const QUuid &revision)
{
    if (revision != m_revision)
        return;
    m_busy = false;
    m_operation.reset();
    Q_EMIT changed();
}

// The error is shown only if the revision and session still match, but finishOperation() is called
// either way so that an operation of the current revision does not leave the panel busy.
void DictationMoment::failOperation(const QUuid &revision, const QString &message, bool cancelled)
{
    const auto model = host();
    if (model && scopeGuard() && revision == m_revision) {
        const QString shown = cancelled ? kStopped : message;
        m_error = shown;
        Q_EMIT changed();
        // The same error is not announced a second time elsewhere.
        if (const auto current = model->errorText(); current && *current == message)
            model->setErrorShownInOverlay(message);
    }
    finishOperation(revision);
}

void DictationMoment::handOver()
{
    // With no target there is nothing to replace, but the transformed text is already in m_text
    // and can still be copied.
    if (!m_target) {
        qCInfo(lcDelivery) << "Replacement unavailable: no captured target";
        m_error = kNoField;
        Q_EMIT changed();
        return;
    }
    // Covers the gap between the end of the transform and the start of the replacement, when busy
    // is briefly false, so the view does not take the work for finished.
    m_awaitingDelivery = true;
    Q_EMIT changed();
    const QUuid revision = m_revision;
    QPointer<DictationMoment> self(this);
    // After this turn, once the operation has finished and busy is clear again.
    QMetaObject::invokeMethod(
        this,
        [self, revision] {
            if (!self || !self->scopeGuard() || revision != self->m_revision)
                return;
            // Sets busy before the waiting flag is cleared below, so one of the two stays true
            // when the replacement starts.
            self->replaceDelivered();
            self->m_awaitingDelivery = false;
            Q_EMIT self->changed();
        },
        Qt::QueuedConnection);
}

// The arguments are taken by value because the coroutine outlives the caller's statement. It gets
// a version id, reads that version's text back, then hands it over; self and the revision are
// checked again after the waits.
QCoro::Task<> DictationMoment::runTransform(QPointer<DictationMoment> self, QUuid revision, MomentNote note,
                                               QString language, QString style, std::shared_ptr<Operation> operation)
{
    if (!self)
        co_return;
    const QString noteText = note.text();
    const CancellationToken cancel = operation->source.token();
    std::optional<QString> versionID;
    try {
        auto model = self->host();
        if (!model)
            co_return;
        // A translation starts from the text last delivered and its language, not from the
        // dictation. If the field now holds a German version with language "de", choosing "en"
        // sends the German text with "de" as its source. A style, in contrast, starts from the
        // dictated text.
        if (!language.isEmpty()) {
            const std::optional<QString> noStyle;
            const std::optional<QString> target = language;
            const QString delivered = self->m_lastDeliveredText;
            const std::optional<QString> source = self->m_lastDeliveredLanguage;
            auto request = model->transform(note, noStyle, target, delivered, source, cancel);
            // The shared pointer is released before waiting, so this coroutine does not itself
            // keep the host alive while the request runs.
            model.reset();
            versionID = co_await std::move(request);
        } else if (isProducedStyle(style)) {
            const std::optional<QString> chosen = style;
            const std::optional<QString> noLanguage;
            const std::optional<QString> noSource;
            auto request = model->transform(note, chosen, noLanguage, noteText, noSource, cancel);
            model.reset();
            versionID = co_await std::move(request);
        } else {
            // Back to the dictated text: nothing is requested.
            if (self->scopeGuard() && revision == self->m_revision) {
                self->host()->setSelectedVersion(note.id, std::nullopt);
                self->m_text = noteText;
                self->m_styledText = false;
                self->m_richText.reset();
                self->m_transformed = true;
                self->m_resultLanguage = note.language;
                Q_EMIT self->changed();
                self->handOver();
            }
            self->finishOperation(revision);
            co_return;
        }
    } catch (const CancelledError &) {
        if (self)
            self->failOperation(revision, kStopped, true);
        co_return;
    } catch (const std::exception &error) {
        if (self)
            self->failOperation(revision, messageOf(error), false);
        co_return;
    }
    if (!self)
        co_return;
    // Catches a cancellation that came too late to make the request throw. The result is then not
    // applied and the current text stays.
    if (cancel.isCancelled()) {
        self->failOperation(revision, kStopped, true);
        co_return;
    }
    if (!self->scopeGuard() || revision != self->m_revision) {
        // If only the session changed, this clears the busy state; if the revision changed, it
        // does nothing.
        self->finishOperation(revision);
        co_return;
    }

    // The transform returns just an id, so the text has to be read back from the stored
    // transcript.
    std::optional<MomentNote> stored;
    try {
        auto model = self->host();
        const QString noteID = note.id;
        auto read = model->readTranscript(noteID);
        model.reset();
        stored = co_await std::move(read);
    } catch (const std::exception &error) {
        if (self)
            self->failOperation(revision, messageOf(error), false);
        co_return;
    }
    if (!self)
        co_return;
    std::optional<MomentNote::Stylization> version;
    if (stored)
        for (const auto &stylization : stored->stylizations)
            if (stylization.id == *versionID) {
                version = stylization;
                break;
            }
    // A missing transcript and a transcript without the wanted version end in the same message.
    if (!version) {
        self->failOperation(revision, kReadFailed, false);
        co_return;
    }
    // Checked anew because the read was another suspension, during which the moment may have been
    // dismissed or the session changed.
    if (self->scopeGuard() && revision == self->m_revision) {
        self->host()->setSelectedVersion(note.id, *versionID);
        self->m_text = version->text;
        self->m_styledText = true;
        // The rich text belonged to the earlier wording; left in place, it would be copied or
        // inserted alongside the new plain text.
        self->m_richText.reset();
        self->m_transformed = true;
        // A restyled text keeps the note's language, a translation takes its target. After a
        // successful replacement this becomes the source language of the next translation.
        self->m_resultLanguage = language.isEmpty() ? note.language : language;
        Q_EMIT self->changed();
        // Queues the replacement; finishOperation() below clears busy before the queue runs,
        // without which replaceDelivered() would return at once.
        self->handOver();
    }
    self->finishOperation(revision);
}

// Fits the text to the place it goes to, then starts the replacement. It needs a target and no
// running operation, so a repeated call while busy has no effect.
void DictationMoment::replaceDelivered()
{
    const auto model = host();
    if (!scopeGuard() || m_busy || !m_target || !model)
        return;
    const QString expected = m_target->expected();
    // The reported position is kept within the expected text: for a length of 40, a position of 55
    // becomes 40 and a negative one 0. The slice below depends on that range.
    const qint64 location = std::clamp<qint64>(m_target->selectionLocation(), 0, expected.size());
    // At most the last 2000 graphemes before the insertion point are passed on, cut at grapheme
    // boundaries so that no composed character is split.
    const QString before = graphemeSuffix(QStringView(expected).left(location), 2000).toString();
    const QString after = m_target->textAfterSelection();

    // Plain dictation is trimmed and its final period handled by the user's setting; a styled
    // version keeps its own punctuation. The next two steps, period and letter case, depend on the
    // surrounding text and apply to both.
    QString replacement = m_styledText ? m_text
                                       : model->removingFinalPeriod(m_text.trimmed(), model->keepFinalDictationPeriod());
    if (model->startsSentence(after, before))
        replacement = model->addingFinalPeriod(replacement);
    replacement = model->adjustCaseForPrecedingText(replacement, before, model->keepCaseWords());

    m_busy = true;
    m_error.reset();
    m_processingStartedAt = m_clock.wallNow();
    if (m_panel)
        m_panel->orderOut(); // kept, shown again at the end
    Q_EMIT changed();
    m_operation = std::make_shared<Operation>();
    runReplacement(QPointer(this), m_target, replacement, m_revision, m_operation);
}

QCoro::Task<> DictationMoment::runReplacement(QPointer<DictationMoment> self,
                                                 std::shared_ptr<MomentTarget> target, QString replacement,
                                                 QUuid revision, std::shared_ptr<Operation> operation)
{
    if (!self)
        co_return;
    // Copied before the first wait, because dismiss() may clear the member while the replacement
    // is running.
    const std::optional<QByteArray> rich = self->m_richText;
    // Lets the target ask, for as long as it works, whether this presentation is still the current
    // one. It answers false once the object is gone.
    MomentTarget::OwnerCheck owner = [self, revision] { return self && self->isCurrent(revision); };
    auto replace = target->replacePendingInsertion(replacement, rich, owner);
    const bool replaced = co_await std::move(replace);
    if (!self || !self->scopeGuard() || revision != self->m_revision)
        co_return;
    self->m_busy = false;
    self->m_operation.reset();
    if (replaced) {
        self->m_inserted = true;
        self->m_insertionUncertain = false;
        self->m_failureReason.reset();
        Q_EMIT self->changed();
        auto model = self->host();
        // Stores m_text, not the replacement whose period and case were fitted to the field. The
        // last argument is true for a styled text or one with rich text.
        model->replaceLastTranscript(self->m_text, self->m_richText, self->m_styledText || self->m_richText);
        // The field now holds this version, so the next translation starts from it rather than
        // from the first delivery.
        self->m_lastDeliveredText = self->m_text;
        self->m_lastDeliveredLanguage = self->m_resultLanguage;
        if (model->autoLearnCorrections()) {
            model.reset();
            auto focus = target->isFocused();
            const bool focused = co_await std::move(focus);
            // The focus query was a further wait, so the moment may have gone or moved on; the
            // host is fetched again below for the same reason.
            if (!self || !self->scopeGuard() || revision != self->m_revision)
                co_return;
            model = self->host();
            const auto user = model->signedInUserID();
            if (focused && user && self->m_note)
                model->trackCorrections(target, self->m_text, *user, self->m_note->deviceOnly);
        }
        self->show(false, -1);
        co_return;
    }
    const QString reason = target->lastFailure().value_or(QStringLiteral("unknown"));
    // An unconfirmed replacement may have reached the field, so it is shown as uncertain in the
    // collapsed panel. Any other reason counts as a failure and opens the expanded panel with an
    // error.
    if (reason.startsWith(QLatin1String("unconfirmed-"))) {
        qCInfo(lcDelivery, "Replacement unconfirmed: %s", qPrintable(reason));
        self->m_insertionUncertain = true;
        self->m_inserted = false;
        Q_EMIT self->changed();
        self->show(false, -1);
        co_return;
    }
    qCInfo(lcDelivery, "Replacement failed: %s", qPrintable(reason));
    self->m_error = kReplaceFailed;
    Q_EMIT self->changed();
    self->show(true, -1);
}

// Restores the dictation in the panel and in the selected version only; the field is left alone.
// The last delivered text is therefore kept, since that is still what was put there.
void DictationMoment::restoreOriginal()
{
    if (!scopeGuard() || m_busy || !m_note)
        return;
    if (const auto model = host())
        model->setSelectedVersion(m_note->id, std::nullopt);
    m_text = m_note->text();
    m_style = QStringLiteral("none");
    m_language.clear();
    m_transformed = false;
    m_styledText = false;
    m_error.reset();
    m_richText.reset();
    m_resultLanguage = m_note->language;
    Q_EMIT changed();
}

QVariantMap DictationMoment::example(const QString &optionID) const
{
    const auto found = outputExample(optionID);
    if (!found)
        return {};
    return {{QStringLiteral("caption"), found->first}, {QStringLiteral("text"), found->second}};
}

QVariantList DictationMoment::styleOptions() const
{
    QVariantList rows;
    for (const QString &style : momentStyleOptions())
        rows.append(QVariantMap{{QStringLiteral("option"), style},
                                {QStringLiteral("value"), style},
                                {QStringLiteral("title"), momentStyleTitle(style)}});
    return rows;
}

// The first row carries an empty value, which selectLanguage() takes as no translation. For the
// others the option is prefixed and the value is not: an id of "en" gives "lang:en" and "en".
QVariantList DictationMoment::languageOptions() const
{
    QVariantList rows{QVariantMap{{QStringLiteral("option"), QStringLiteral("none")},
                                  {QStringLiteral("value"), QString()},
                                  {QStringLiteral("title"), QStringLiteral("Без перевода")}}};
    for (const auto &entry : TextOutputLanguage::all())
        rows.append(QVariantMap{{QStringLiteral("option"), QStringLiteral("lang:") + entry.id},
                                {QStringLiteral("value"), entry.id},
                                {QStringLiteral("title"), entry.title}});
    return rows;
}

QString DictationMoment::insertedLabelText() const { return insertedLabel(m_text); }

// An absent reason matches neither comparison and gives the general wording.
QString DictationMoment::uncertainLabelText() const
{
    if (m_failureReason == QLatin1String("left-on-clipboard"))
        return QStringLiteral("Текст скопирован");
    if (m_failureReason == QLatin1String("unconfirmed-consumed"))
        return QStringLiteral("Текст передан");
    return QStringLiteral("Текст готов");
}

// A hint exists only for a definite failure with a known reason. Once the fix was taken, its
// outcome replaces the hint.
QString DictationMoment::fieldHintText() const
{
    if (m_inserted || m_insertionUncertain || !m_failureReason)
        return {};
    if (m_fixOutcome)
        return *m_fixOutcome;
    return fieldHint(*m_failureReason, m_pasteShortcutEnabled, m_pasteShortcutXWindowsOnly);
}

// Empty once an outcome is stored, so the fix is offered a single time for each delivery.
QString DictationMoment::fixTitle() const
{
    if (m_inserted || m_insertionUncertain || m_fixOutcome || !browserOfReason(m_failureReason.value_or(QString())))
        return {};
    return QStringLiteral("Запускать с доступностью");
}

void DictationMoment::takeFix()
{
    const auto entry = browserOfReason(m_failureReason.value_or(QString()));
    const auto host = this->host();
    if (!entry || !host || m_fixOutcome || !scopeGuard())
        return;
    // A returned value is the failure text to show; no value means the launcher was made, and the
    // instructions are shown instead.
    const auto failure = host->makeBrowserLauncher(*entry);
    m_fixOutcome = failure ? *failure
                           : QStringLiteral("Готово. Закрой «%1» и открой снова из меню: Vesko увидит поля страниц. "
                                            "Убрать это можно в настройках диктовки")
                                 .arg(applicationNameOf(*entry));
    // Read before the panel goes.
    cancelTimer(m_hideTask);
    // Starts the whole delay afresh, so the outcome does not vanish with the little time left from
    // before.
    scheduleAutoHide();
    Q_EMIT changed();
}

QString DictationMoment::processingLabelText() const { return processingLabel(m_style, m_language); }
QString DictationMoment::styleTitle() const { return momentStyleTitle(m_style); }
QString DictationMoment::languageTitle() const { return momentLanguageTitle(m_language); }

} // namespace vesko::overlay

#include "moc_dictationmoment.cpp"
