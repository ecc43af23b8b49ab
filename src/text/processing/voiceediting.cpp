/*
 * Runs one voice edit from the selection to the pasted replacement. begin() resets all state and
 * records the target, a weak host and its scope; apply() computes the result, and
 * replaceSelection() starts runReplacement(), a coroutine that hands the text to the target and
 * writes the outcome back. Stale work is stopped by two checks: the recorded scope against the
 * host's, and the generation. The setters emit only on a real change, so dismiss() can call them
 * unconditionally.
 */
#include "voiceediting.h"

#include "textinserter.h"

#include <QPointer>

namespace vesko {

namespace {

class DeliveredSelection final : public VoiceEditTarget {
public:
    DeliveredSelection(TextDeliveryTarget::Pointer target, TextInserter *inserter)
        : m_target(std::move(target))
        , m_inserter(inserter)
    {
    }
    QCoro::Task<bool> replace(QString text, std::function<bool()> stillWanted, CancellationToken cancel) override
    {
        auto target = m_target;
        // Set before the replacement starts, so that it runs under this operation's token and not
        // one left from an earlier call.
        target->cancelToken = cancel;
        auto task = target->replacePendingInsertion(text, m_inserter, std::nullopt, stillWanted);
        const bool replaced = co_await std::move(task);
        co_return replaced;
    }

private:
    TextDeliveryTarget::Pointer m_target;
    TextInserter *m_inserter;
};

} // namespace

QString VoiceEditing::tooLongMessage()
{
    return QStringLiteral("Текст правки слишком длинный. Сократи его до 24 000 символов.");
}

QString VoiceEditing::unconfirmedMessage()
{
    return QStringLiteral("Исходное поле изменилось или недоступно. Правка не подтверждена; результат можно скопировать.");
}

VoiceEditing::VoiceEditing(QObject *parent)
    : QObject(parent)
{
}

VoiceEditing::~VoiceEditing()
{
    if (m_operation)
        m_operation->cancel();
}

QString VoiceEditing::signInScope(const QString &userID, const QString &sessionGeneration, const QUuid &accountRevision)
{
    // QUuid prints lower-case hex, and scopes are compared as whole strings, so hosts must build
    // theirs with the same upper case.
    return userID + QLatin1Char(':') + sessionGeneration + QLatin1Char(':')
        + accountRevision.toString(QUuid::WithoutBraces).toUpper();
}

std::shared_ptr<VoiceEditTarget> VoiceEditing::targetOf(TextDeliveryTarget::Pointer target, TextInserter *inserter)
{
    return std::make_shared<DeliveredSelection>(std::move(target), inserter);
}

void VoiceEditing::begin(const QString &original, std::shared_ptr<VoiceEditTarget> target,
                            std::weak_ptr<VoiceEditingHost> host)
{
    // Must come first: after the assignments below it would wipe the new edit. If the host is
    // gone, the object stays in this reset state.
    dismiss();
    const auto model = host.lock();
    if (!model)
        return;
    m_original = original;
    m_target = std::move(target);
    m_host = host;
    m_scope = model->signInScope();
}

bool VoiceEditing::isCurrent() const
{
    // Also false before begin() and after dismiss(), when host and scope are empty.
    const auto model = m_host.lock();
    return model && m_scope && *m_scope == model->signInScope();
}

bool VoiceEditing::isCurrent(const QUuid &generation) const
{
    return isCurrent() && generation == m_generation;
}

QString VoiceEditing::title() const
{
    return m_applied ? QStringLiteral("Правка вставлена") : QStringLiteral("Проверь голосовую правку");
}

void VoiceEditing::apply(const QString &instruction)
{
    if (!isCurrent()) {
        dismiss();
        return;
    }
    if (m_instruction != instruction) {
        m_instruction = instruction;
        Q_EMIT instructionChanged();
    }
    // A failure throws before setResult() runs, so the earlier result stays and only the error
    // changes. The panel is shown either way.
    try {
        setResult(VoiceEditCommands::apply(instruction, m_original));
        setError(std::nullopt);
    } catch (const VoiceEditCommands::Failure &failure) {
        setError(failure.errorDescription());
    }
    showPanel();
}

void VoiceEditing::showPanel()
{
    if (!isCurrent())
        return;
    setPanelVisible(true);
    Q_EMIT panelRaised();
}

void VoiceEditing::dismiss()
{
    // Renewed before cancel(): should the coroutine resume at once, it already finds a foreign
    // generation and leaves the state alone.
    m_generation = QUuid::createUuid();
    if (m_operation) {
        m_operation->cancel();
        m_operation.reset();
    }
    setPanelVisible(false);
    m_host.reset();
    m_target.reset();
    m_scope.reset();
    m_original.clear();
    setResult(QString());
    if (!m_instruction.isEmpty()) {
        m_instruction.clear();
        Q_EMIT instructionChanged();
    }
    setError(std::nullopt);
    setApplied(false);
    setBusy(false);
}

void VoiceEditing::copyResult()
{
    if (!isCurrent()) {
        dismiss();
        return;
    }
    if (const auto model = m_host.lock())
        model->copyToClipboard(m_result);
}

void VoiceEditing::replaceSelection(bool revert)
{
    const auto model = m_host.lock();
    if (!model || !m_scope || *m_scope != model->signInScope() || m_busy || !m_target)
        return;
    const QUuid generation = m_generation;
    // The result may have been changed through its writable property since apply(), so the limit
    // is checked here: 24,000 units pass, 24,001 do not.
    const QString text = revert ? m_original : m_result;
    if (text.size() > maximumInsertion) {
        setError(tooLongMessage());
        return;
    }
    // Busy and the operation are set before the call because a QCoro task runs at once up to its
    // first suspension and may even finish there, clearing both.
    setBusy(true);
    setError(std::nullopt);
    m_operation.emplace();
    auto task = runReplacement(text, revert, generation, m_operation->token());
    QCoro::connect(std::move(task), this, [] {});
}

// Parameters are taken by value, since the coroutine can outlive the caller's variables.
QCoro::Task<> VoiceEditing::runReplacement(QString text, bool revert, QUuid generation, CancellationToken cancel)
{
    QPointer<VoiceEditing> self(this);
    // The local shared pointer keeps the target alive when dismiss() resets m_target during the
    // wait.
    auto target = m_target;
    auto stillWanted = [self, generation] { return self && self->isCurrent(generation); };
    auto replacing = target->replace(text, stillWanted, cancel);
    const bool replaced = co_await std::move(replacing);
    // `self` is tested first, as isCurrent() would otherwise read a destroyed object.
    if (!self || !isCurrent(generation))
        co_return; // dismissed or superseded meanwhile
    setBusy(false);
    m_operation.reset();
    if (!replaced) {
        setError(unconfirmedMessage());
        co_return;
    }
    // Reverting clears the flag, so the title asks for a check again and the original becomes the
    // last transcript.
    setApplied(!revert);
    if (const auto model = m_host.lock()) {
        model->replaceLastTranscript(text);
    }
    Q_EMIT panelRaised();
}

void VoiceEditing::setResult(const QString &result)
{
    if (m_result == result)
        return;
    m_result = result;
    Q_EMIT resultChanged();
}

void VoiceEditing::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void VoiceEditing::setApplied(bool applied)
{
    if (m_applied == applied)
        return;
    m_applied = applied;
    Q_EMIT appliedChanged();
}

void VoiceEditing::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void VoiceEditing::setPanelVisible(bool visible)
{
    if (m_panelVisible == visible)
        return;
    m_panelVisible = visible;
    Q_EMIT panelVisibleChanged();
}

} // namespace vesko

#include "moc_voiceediting.cpp"
