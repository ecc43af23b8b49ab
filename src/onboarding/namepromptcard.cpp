/*
 * Runs the prompt's cycle of typing, saving, greeting and closing. save() hands the trimmed name
 * to a coroutine that waits for the supplied action. finishSave() then records either an error,
 * which permits another try, or the saved name, which blocks further saves until reset(). The
 * delayed close request goes through the injected clock.
 */
#include "namepromptcard.h"

#include <support/clock.h>
#include <support/graphemes.h>

namespace vesko::onboarding {

namespace {
// The owner's action answers with a text; this is only for an action that fails outright.
const QString kSaveFailed = QStringLiteral("Не получилось сохранить. Проверь интернет и попробуй ещё раз.");
} // namespace

NamePromptCardModel::NamePromptCardModel(Clock &clock, Saver save, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_save(std::move(save))
{
}

void NamePromptCardModel::setName(const QString &name)
{
    // An over-long text never equals the stored, shortened one, so entering a 61st character again
    // still emits nameChanged and a bound field can return to 60.
    if (name == m_name)
        return;
    m_error.reset();
    // A pasted or typed text past the limit keeps its first 60 characters.
    const bool cut = graphemeCount(name) > kMaximumLength;
    m_name = cut ? graphemePrefix(name, kMaximumLength).toString() : name;
    m_tick += cut ? 2 : 1;
    Q_EMIT nameChanged();
    Q_EMIT stateChanged();
}

void NamePromptCardModel::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    Q_EMIT focusedChanged();
}

QString NamePromptCardModel::greeting() const
{
    return m_savedName ? QStringLiteral("Приятно познакомиться, ") + *m_savedName + QLatin1Char('!') : QString();
}

void NamePromptCardModel::save()
{
    const QString trimmed = m_name.trimmed();
    if (trimmed.isEmpty() || m_saving || m_savedName)
        return;
    // Set before the coroutine starts, because it may finish at once and finishSave() clears the
    // flag.
    m_saving = true;
    m_error.reset();
    Q_EMIT stateChanged();
    runSave(QPointer<NamePromptCardModel>(this), m_save, trimmed);
}

// Static, with its arguments copied into the coroutine frame, so the save can outlive the model;
// self is null once the model is destroyed, and the result is dropped.
QCoro::Task<> NamePromptCardModel::runSave(QPointer<NamePromptCardModel> self, Saver save, QString name)
{
    std::optional<QString> error;
    try {
        if (save)
            error = co_await save(name);
    } catch (...) {
        error = kSaveFailed;
    }
    if (self)
        self->finishSave(name, error);
}

void NamePromptCardModel::finishSave(const QString &name, const std::optional<QString> &error)
{
    m_saving = false;
    if (error) {
        // The typed name stays for another try.
        m_error = error;
        Q_EMIT stateChanged();
        return;
    }
    setFocused(false);
    m_savedName = name;
    Q_EMIT stateChanged();
    m_clock.schedule(kCloseDelay, this, [this] { Q_EMIT closeRequested(); });
}

void NamePromptCardModel::reset()
{
    m_error.reset();
    m_savedName.reset();
    setFocused(false);
    if (!m_name.isEmpty()) {
        m_name.clear();
        ++m_tick;
        Q_EMIT nameChanged();
    }
    Q_EMIT stateChanged();
}

} // namespace vesko::onboarding

#include "moc_namepromptcard.cpp"
