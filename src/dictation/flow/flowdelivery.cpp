// The dictation flow: delivering the result to the focused field, and pasting it again.
#include "dictationflow.h"

#include "audiocaptureerror.h"
#include "browserlauncher.h"
#include "hotkeykeys.h"
#include "hotkeymanager.h"
#include "identifiers.h"
#include "logging.h"
#include "musiccontroller.h"
#include "paths.h"
#include "settingrules.h"
#include "textinserter.h"
#include "textunits.h"
#include "cache/transcriptioncache.h"
#include "typedsettings.h"
#include "clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

VESKO_DECLARE_LOGGING_CATEGORY(lcRecording)

namespace vesko::flow {

// --- delivery --------------------------------------------------------------------------

QCoro::Task<> DictationFlow::deliverDictationResult(Ticket ticket, std::shared_ptr<Recording> rec, QString ownerID,
                                                    RetryDraft draft, std::optional<ProcessedDictation> result,
                                                    std::function<void()> released)
{
    QPointer<DictationFlow> self(this);
    // What the caller tells of this dictation comes with its release, not after the history
    // refresh, which may wait long on the service.
    const auto tell = [&] {
        if (released)
            std::exchange(released, {})();
    };
    const auto release = [&] {
        releaseDictationSession(ticket, ownerID);
        tell();
    };
    if (!isDictationCurrent(ticket) || !result) {
        release();
        co_return;
    }
    recordDictationAttempt(ticket, QStringLiteral("succeeded"), std::nullopt);
    // Behind a newer dictation that records, the text goes to its own field now: the paste's
    // keys are announced to the hotkey, so the press held meanwhile is not taken for a shortcut.
    if (!isForeground(ticket) && m_status.recording)
        qCInfo(lcRecording) << "Dictation result ready behind a recording; delivering it meanwhile";
    if (rec->isVoiceEdit) {
        if (m_s.companions && m_s.companions->receiveVoiceInstruction(result->text)) {
            release();
            // The instruction was spoken to the edit, not dictated: it leaves no note.
            co_await m_s.companions->forgetInstruction(result->noteID);
            if (!self || !m_s.companions)
                co_return;
            co_await m_s.companions->refreshHistoryAfterDictation();
            co_return;
        }
        // No edit took the instruction: its words are delivered as text, never dropped.
        qCInfo(lcRecording) << "Voice edit closed before its instruction; delivering it as text";
        rec->isVoiceEdit = false;
    }
    if (isForeground(ticket))
        m_session.setPhase(Phase::delivering);
    else
        m_backgroundDelivering.insert(ticket.id);
    editStatus().delivering = true;
    m_delivered = rec;
    if (m_session.background().empty() || !isForeground(ticket))
        editStatus().transcribingStartedAt.reset();
    if (m_s.overlay) {
        m_s.overlay->clearProcessingHint();
        m_s.overlay->hideIfProcessing();
    }
    qCInfo(lcRecording) << "Dictation result ready; waiting for text delivery confirmation";
    const int deliveriesBefore = m_deliveries++;
    setLastTranscript(result->text);
    setLastError(std::nullopt);
    if (m_s.analytics)
        m_s.analytics->track(QStringLiteral("dictation_completed"),
                             {{QStringLiteral("source"), QStringLiteral("mac")}, {QStringLiteral("success"), true}});
    if (m_s.cache)
        m_s.cache->update(result->text, rec->richText, rec->usesWritingRules);

    bool offered = false;
    bool confirmed = false;
    bool refusedPassword = false;
    bool refusedHidden = false;
    bool noField = false;
    bool leftOnClipboard = false;
    bool taken = false; // the program asked for the text: it has it, though nothing read it back
    std::optional<QString> hiddenIn; // a browser that builds its page tree only on request
    bool siteWanted = false;
    bool copiedForWayland = false;
    const auto targetPID = rec->targetPID;
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    // A dictation delivered since this one's press changed its field: the field as it is now,
    // where that text ended, is where this text goes.
    if (rec->target && deliveriesBefore != rec->deliveriesAtCapture && targetPID && frontmost == targetPID && m_s.windows) {
        const TextDeliveryTarget::Environment environment{m_s.clock, m_s.windows, m_s.ownPid};
        auto fresh = co_await TextDeliveryTarget::capture(*targetPID, environment);
        if (!self)
            co_return;
        if (fresh)
            rec->target = std::move(fresh);
    }
    const auto target = rec->target;
    // A press may come while these keys go out: they are the paste's, not a shortcut.
    const auto expectPasteKeys = [this] {
        if (m_s.hotkey)
            m_s.hotkey->expectOwnKeys(3s);
    };
    expectPasteKeys();
    const TextDeliveryTarget::OwnerCheck stillValid = [self, ticket] {
        return self && self->isDictationCurrent(ticket);
    };
    if (targetPID && frontmost && *frontmost == *targetPID) {
        std::optional<QString> before;
        std::optional<QString> after;
        bool appendAtEnd = false;
        bool beforeUnknown = false; // a canvas that shows no text: it may hold a word there
        if (target) {
            appendAtEnd = target->caretAtEnd() && !rec->richText;
            before = target->textBeforeCaret();
            after = target->textAfterSelection();
        } else if (m_s.inserter) {
            const auto context = co_await m_s.inserter->frontmostContext();
            if (!self)
                co_return;
            if (context)
                before = context->before;
            else
                beforeUnknown = co_await TextContext::focusOffersNoText(*targetPID);
            if (!self)
                co_return;
        }
        const bool styled = rec->usesWritingRules || rec->style || rec->output;
        QString fitted = fitForDelivery(result->text, before, after, appendAtEnd, bool(rec->richText), styled);
        // Never glued to a word the field may end with: a space in front, the case as said.
        if (beforeUnknown && !fitted.isEmpty() && !fitted.front().isSpace())
            fitted.prepend(u' ');
        if (target) {
            // A field that became a password field since the capture never gets the text.
            const auto security = co_await TextContext::fieldSecurity(target->pid, false);
            if (!self)
                co_return;
            if (security == TextContext::FieldSecurity::password) {
                refusedPassword = true;
            } else {
                confirmed = co_await target->deliver(fitted, m_s.inserter, rec->richText, appendAtEnd, stillValid);
                if (!self)
                    co_return;
                offered = !confirmed && target->lastFailure()
                    && target->lastFailure()->startsWith(QStringLiteral("unconfirmed-"));
                taken = offered && target->lastOperation() && target->lastOperation()->provided();
                leftOnClipboard = offered && target->lastOperation() && target->lastOperation()->leavesText();
            }
        } else {
            const auto security = co_await TextContext::fieldSecurity(*targetPID, true);
            if (!self)
                co_return;
            qCInfo(lcRecording).noquote() << "No delivery target: field=" << TextContext::name(security)
                                          << "startedInPassword=" << rec->fieldWasPassword;
            if (security == TextContext::FieldSecurity::password
                || (security == TextContext::FieldSecurity::unknown && rec->fieldWasPassword)) {
                refusedPassword = true;
            } else if (security == TextContext::FieldSecurity::noField) {
                // The page itself has the focus: no field had the caret, nothing to paste into.
                noField = true;
            } else if (security == TextContext::FieldSecurity::hidden) {
                // The program shows fields but not this one: it may be a password field, so
                // nothing is pasted blind. A browser that shows no page until started with its
                // tree on is told how to fix that; any other program gets a copy, told.
                const auto app = m_s.windows->application(*targetPID);
                const QString identity = app ? app->identity : QString();
                if (browserlauncher::buildsPageTreeOnRequest(*targetPID, identity)) {
                    refusedHidden = true;
                    hiddenIn = identity;
                } else if (m_s.inserter) {
                    m_s.inserter->copyOnly(result->text);
                }
            } else if (m_s.inserter) {
                const std::function<QCoro::Task<bool>()> asyncValid = [self, ticket]() -> QCoro::Task<bool> {
                    co_return self && self->isDictationCurrent(ticket);
                };
                const std::optional<qint32> pastePID = targetPID;
                const auto operation =
                    co_await m_s.inserter->pasteAndWaitForKey(fitted, rec->richText, pastePID, asyncValid, false, true);
                if (!self)
                    co_return;
                offered = bool(operation);
                // Nothing reads a field back here: the program asking for the text tells that it
                // took it (the user's clipboard comes back); nobody asking leaves the text on
                // the clipboard, and the panel says so.
                if (operation) {
                    for (int wait = 0; wait < 100 && !operation->provided() && !operation->finished(); ++wait) {
                        const bool slept = co_await sleepFor(*m_s.clock, 30ms);
                        if (!self)
                            co_return;
                        if (!slept)
                            break;
                    }
                    taken = operation->provided();
                    leftOnClipboard = operation->leavesText();
                    // xterm writes what it took from PRIMARY to its line at once, all of it.
                    const auto app = m_s.windows->application(*targetPID);
                    if (taken && app && TextInserter::pastesPrimary(app->identity)) {
                        confirmed = true;
                        qCInfo(lcRecording) << "Paste taken by a terminal that writes all it takes";
                    }
                }
            }
        }
        if (!isDictationCurrent(ticket)) {
            release();
            co_return;
        }
        // The last keys of the paste may still be on their way to the tap.
        if (m_s.hotkey)
            m_s.hotkey->expectOwnKeys(1s);
        handOffCorrections(confirmed, offered, target, ownerID, draft);
        if (confirmed) {
            play(SoundEffect::transcriptInsert);
            if (m_s.feedback && (!m_s.defaults || hapticsEnabled(*m_s.defaults)))
                m_s.feedback->haptic();
        }
        if ((confirmed || offered) && m_s.defaults && !result->noteID.isEmpty()) {
            const auto app = m_s.windows->application(*targetPID);
            if (app && !app->name.isEmpty() && !app->identity.isEmpty()) {
                TextInserter::writeInsertionRecord(*m_s.defaults, ownerID, result->noteID, app->name, app->identity,
                                                   confirmed);
                siteWanted = m_s.isBrowser && m_s.isBrowser(app->identity);
            }
        }
    } else if (m_s.inserter && m_s.windows && !m_s.windows->tellsEveryFocus() && isDictationCurrent(ticket)
               && (!targetPID || !frontmost || (*frontmost != m_s.ownPid && !m_s.windows->canDeliver(*frontmost)))) {
        // A Wayland session could not tell which window had the focus, or the one in front now
        // is a native window, where the paste-again chord never arrives: the text waits on the
        // clipboard, and the panel says so, rather than going nowhere.
        qCInfo(lcRecording) << "No target known in this session; the text goes on the clipboard; frontmost="
                            << (frontmost ? *frontmost : -1) << "target=" << (targetPID ? *targetPID : -1);
        m_s.inserter->copyOnly(result->text);
        copiedForWayland = true;
    } else if (targetPID) {
        qCInfo(lcRecording) << "Not delivered: the focus left the target; frontmost=" << (frontmost ? *frontmost : -1)
                            << "target=" << *targetPID;
    }
    const bool focusLeft = targetPID && !(frontmost && *frontmost == *targetPID) && !copiedForWayland;
    std::optional<QString> reason;
    if (leftOnClipboard && !confirmed)
        reason = QStringLiteral("left-on-clipboard");
    else if (taken && !confirmed)
        reason = QStringLiteral("unconfirmed-consumed");
    if (!confirmed && !offered) {
        if (copiedForWayland)
            reason = QStringLiteral("copy-only");
        else if (refusedPassword)
            reason = QStringLiteral("password-field");
        else if (noField)
            reason = QStringLiteral("no-target");
        else if (hiddenIn && !hiddenIn->isEmpty())
            reason = QStringLiteral("browser-no-tree:") + *hiddenIn;
        else if (refusedHidden)
            reason = QStringLiteral("field-unknown");
        else if (focusLeft)
            reason = QStringLiteral("application-not-foreground");
        else if (target)
            reason = target->lastFailure();
        else if (m_s.inserter && m_s.inserter->lastFailure() && !m_s.inserter->lastFailure()->isEmpty())
            reason = m_s.inserter->lastFailure();
        else
            reason = QStringLiteral("no-target");
    }
    const bool behindARecording = !isForeground(ticket) && m_status.recording;
    releaseDictationSession(ticket, ownerID);
    // A newer dictation that records keeps its capsule; the note holds the text.
    if (inputs().hasCompletedOnboarding && m_s.companions && !behindARecording)
        m_s.companions->presentMoment(*result, result->text, target, confirmed, offered, reason);
    tell();
    // Before the history refresh, so that its badge names the site.
    if (siteWanted) {
        co_await recordInsertionSite(*targetPID, ownerID, result->noteID);
        if (!self)
            co_return;
    }
    if (m_s.companions)
        co_await m_s.companions->refreshHistoryAfterDictation();
}

QCoro::Task<> DictationFlow::recordInsertionSite(qint32 pid, QString ownerID, QString noteID)
{
    if (!m_s.browserSite || !m_s.defaults)
        co_return;
    QPointer<DictationFlow> self(this);
    auto answer = std::make_shared<std::pair<AsyncEvent, std::optional<QString>>>();
    m_s.browserSite(pid, this, [answer](std::optional<QString> host) {
        answer->second = std::move(host);
        answer->first.set();
    });
    co_await answer->first.wait();
    if (!self || !answer->second || answer->second->isEmpty())
        co_return;
    TextInserter::recordInsertionSite(*m_s.defaults, ownerID, noteID, *answer->second);
}

void DictationFlow::handOffCorrections(bool confirmed, bool uncertain, const TextDeliveryTarget::Pointer &target,
                                       const QString &ownerID, const RetryDraft &draft)
{
    const bool enabled = !m_s.defaults || autoLearnCorrections(*m_s.defaults);
    qCInfo(lcRecording) << "Correction tracking: enabled=" << enabled << "confirmed=" << confirmed
                        << "target=" << bool(target) << "uncertain=" << uncertain;
    if (!enabled || !(confirmed || uncertain) || !target || !m_s.corrections)
        return;
    m_s.corrections->track(target, ownerID, draft.isDeviceOnly());
}

// --- paste again -----------------------------------------------------------------------

bool DictationFlow::canPasteLastDictation() const
{
    if (m_s.defaults) {
        const QVariant v = m_s.defaults->value(QStringLiteral("VeskoMac.pasteLastDictationShortcut"));
        if (v.typeId() == QMetaType::Bool && !v.toBool())
            return false;
    }
    if (!m_s.cache || !m_s.cache->cachedText() || !m_s.account || !m_s.account->currentAccountRevision())
        return false;
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    if (!frontmost || *frontmost == m_s.ownPid)
        return false;
    // Ctrl+Shift+V is a terminal's own paste: it stays the terminal's.
    const auto app = m_s.windows->application(*frontmost);
    const auto isTerminal = m_s.inserter && m_s.inserter->isTerminal ? m_s.inserter->isTerminal
                                                                      : std::function(&TextInserter::isTerminalIdentity);
    return !(app && isTerminal(app->identity));
}

void DictationFlow::pasteLastDictation()
{
    if (!m_s.cache || !m_s.cache->cachedText())
        return;
    const auto revision = m_s.account ? m_s.account->currentAccountRevision() : std::nullopt;
    if (!revision)
        return;
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    if (!frontmost || *frontmost == m_s.ownPid)
        return;
    const qint32 pid = *frontmost;
    const QUuid rev = *revision;
    const QString text = *m_s.cache->cachedText();
    const auto rich = m_s.cache->richText();
    const bool literal = m_s.cache->literal();
    launch([this, pid, rev, text, rich, literal](CancellationToken) {
        return pasteCachedDictation(pid, rev, text, rich, literal);
    });
}

QCoro::Task<> DictationFlow::pasteCachedDictation(qint32 pid, QUuid revision, QString text,
                                                  std::optional<QByteArray> richText, bool literal)
{
    QPointer<DictationFlow> self(this);
    const TextDeliveryTarget::Environment environment{m_s.clock, m_s.windows, m_s.ownPid};
    const TextDeliveryTarget::OwnerCheck ownerCheck = [self, revision] {
        return self && self->m_s.account->isCurrentAccountRevision(revision);
    };
    // The chord's key grab takes the focus from the program until the keys go up (Firefox
    // drops its field's focus and takes it back): the field is the one that holds still.
    TextDeliveryTarget::Pointer target;
    for (int attempt = 0; attempt < 12; ++attempt) {
        // The first look comes once a quick press is over.
        const bool slept = co_await sleepFor(*m_s.clock, attempt == 0 ? 200ms : 80ms);
        if (!self || !slept)
            co_return;
        target = co_await TextDeliveryTarget::capture(pid, environment);
        if (!self || !m_s.account->isCurrentAccountRevision(revision))
            co_return;
        if (!target) {
            if (attempt >= 5)
                break; // no field to capture: the paste goes on without one
            continue;
        }
        const bool settled = co_await target->stillMatches(ownerCheck);
        if (!self)
            co_return;
        if (settled)
            break;
        if (m_s.windows->frontmostPid() != pid)
            co_return;
    }
    if (target) {
        const std::optional<QString> before = target->textBeforeCaret();
        const std::optional<QString> after = target->textAfterSelection();
        QString fitted;
        if (literal) {
            fitted = text;
            if (!before->isEmpty() && !before->back().isSpace() && (fitted.isEmpty() || !fitted.front().isSpace()))
                fitted.prepend(u' ');
            if (!fitted.isEmpty() && !fitted.back().isSpace())
                fitted.append(u' ');
        } else {
            fitted = text::removingFinalPeriod(text.trimmed(), keepFinalDictationPeriod());
            if (text::startsSentence(after, before))
                fitted = text::addingFinalPeriod(fitted);
            QStringList keep = m_s.companions ? m_s.companions->customWords() : QStringList();
            if (m_s.companions)
                keep += m_s.companions->correctionReplacements();
            fitted = adjustCaseForPrecedingText(fitted, before, keep);
        }
        const bool matches = co_await target->stillMatches(ownerCheck);
        if (!self || !matches)
            co_return;
        const bool confirmed = co_await target->pasteAndConfirm(fitted, m_s.inserter, richText, 0, ownerCheck);
        if (!self)
            co_return;
        if (confirmed) {
            play(SoundEffect::transcriptInsert);
            if (m_s.feedback)
                m_s.feedback->haptic();
        }
        co_return;
    }
    const auto security = co_await TextContext::fieldSecurity(pid, true);
    if (!self)
        co_return;
    if (security == TextContext::FieldSecurity::password) {
        showPasswordNotice();
        co_return;
    }
    if (security == TextContext::FieldSecurity::hidden) {
        qCInfo(lcRecording) << "Paste again refused: the program does not show its focused field";
        const auto app = m_s.windows->application(pid);
        const QString identity = app ? app->identity : QString();
        if (browserlauncher::buildsPageTreeOnRequest(pid, identity))
            showBrowserTreeNotice(identity, app ? app->name : identity);
        else if (m_s.inserter && m_s.inserter->copyOnly(text))
            showCopiedNotice();
        co_return;
    }
    if (m_s.inserter)
        m_s.inserter->paste(text, richText, pid, ownerCheck, false, true);
}

void DictationFlow::showBrowserTreeNotice(const QString &entry, const QString &name)
{
    if (!m_s.overlay)
        return;
    const QString shown = name.isEmpty() ? entry : name;
    OverlayNotice notice{QUuid::createUuid(), QStringLiteral("information"), QStringLiteral("Vesko не видит поле страницы"),
                         QStringLiteral("«%1» показывает поля страниц другим программам, только если запущен с доступностью.")
                             .arg(shown),
                         entry.isEmpty() ? QString() : QStringLiteral("Запускать с доступностью"), 9, m_s.clock->wallNow(),
                         {}, {}};
    if (!entry.isEmpty()) {
        QPointer<DictationFlow> self(this);
        notice.onAction = [self, entry, shown] {
            if (!self || !self->m_s.overlay)
                return;
            const auto failure = browserlauncher::install(entry);
            self->m_s.overlay->showNotice(
                {QUuid::createUuid(), QStringLiteral("information"), failure ? QStringLiteral("Ярлык не сделан") : QStringLiteral("Готово"),
                 failure ? *failure : QStringLiteral("Закрой «%1» и открой снова из меню: Vesko увидит поля страниц.").arg(shown),
                 QString(), 7, self->m_s.clock->wallNow(), {}, {}});
        };
    }
    m_s.overlay->showNotice(notice);
}

void DictationFlow::showCopiedNotice()
{
    if (!m_s.overlay)
        return;
    m_s.overlay->showNotice({QUuid::createUuid(), QStringLiteral("information"), QStringLiteral("Текст скопирован"),
                             QStringLiteral("Vesko не видит поле в этом окне. Вставь текст сам — Ctrl+V."), QString(), 7,
                             m_s.clock->wallNow(), {}, {}});
}

void DictationFlow::showPasswordNotice()
{
    if (!m_s.overlay)
        return;
    m_s.overlay->showNotice({QUuid::createUuid(), QStringLiteral("information"), QStringLiteral("Это поле пароля"),
                             QStringLiteral("Vesko не вставляет текст в поле пароля."), QStringLiteral("Отменить"), 5,
                             m_s.clock->wallNow(), {}, {}});
}

} // namespace vesko::flow
