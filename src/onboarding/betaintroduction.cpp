/*
 * Holds the texts of the introduction and the position in its story. moveStory() changes the
 * position and emits one signal, after which the page label and button title are worked out again
 * from the index. The hints depend instead on whether the session is Wayland, which is asked once
 * at construction.
 */
#include "betaintroduction.h"

#include <dictation/hotkey/hotkeymanager.h>

#include <algorithm>

namespace vesko::onboarding {

// The order is the story's order, and the list is built once, so the reference stays valid. Line
// breaks in the titles are part of their layout; spokenPage() turns them into spaces.
const std::vector<BetaStoryPage> &BetaIntroductionModel::storyPages()
{
    static const std::vector<BetaStoryPage> pages{
        {QStringLiteral("Твой голос.\nГотовый текст."), QStringLiteral("Для писем, сообщений и заметок на компьютере.")},
        {QStringLiteral("Капсула\nпод рукой."),
         QStringLiteral("Внизу экрана, поверх любого приложения. Видно, что Vesko слушает. Можно отменить запись или сразу вставить текст.")},
        {QStringLiteral("Не бойся\nошибаться."), QStringLiteral("Говори с паузами и оговорками. «Коротко» уберёт лишнее и расставит знаки.")},
        {QStringLiteral("Исправь\nодин раз."),
         QStringLiteral("Поправь слово после вставки — Vesko добавит замену в словарь и дальше будет писать правильно.")},
        {QStringLiteral("Всё сказанное\nсохранится."),
         QStringLiteral("Vesko помнит, в какое приложение вставил текст. Оригинал и обработанные версии остаются в заметках.")},
    };
    return pages;
}

BetaIntroductionModel::BetaIntroductionModel(QObject *parent)
    : QObject(parent)
    , m_wayland(hotkey::HotkeyManager::inWaylandSession())
{
}

// The right Ctrl key is named only outside Wayland; in a Wayland session the text speaks of the
// dictation key without saying which it is.
QString BetaIntroductionModel::holdHint() const
{
    return m_wayland ? QStringLiteral("Удерживай клавишу диктовки\nи говори") : QStringLiteral("Удерживай правый Ctrl\nи говори");
}

QString BetaIntroductionModel::resultTitle() const
{
    return m_wayland ? QStringLiteral("Так — там,\nгде пишешь") : QStringLiteral("Так — в любом\nприложении");
}

QString BetaIntroductionModel::resultHint() const
{
    return m_wayland ? QStringLiteral("Клавишу диктовки в этом сеансе Wayland Vesko покажет при настройке. Текст встанет туда, "
                                      "где курсор.")
                     : QStringLiteral("Удерживай правый Ctrl там, где пишешь. Текст встанет туда, где курсор.");
}

QString BetaIntroductionModel::spokenPage() const
{
    // A headline that ends a sentence itself gets no second full stop.
    QString headline = title();
    headline.replace(u'\n', u' ');
    // The test for empty comes first because back() must not be called on an empty string.
    // "Исправь\nодин раз." becomes "Исправь один раз." and keeps its own full stop.
    if (!headline.isEmpty() && !QStringLiteral(".!?…").contains(headline.back()))
        headline += u'.';
    return headline + u' ' + body();
}

// Runs parallel to bodies(): the same index in both lists belongs to the same page.
QStringList BetaIntroductionModel::titles() const
{
    QStringList list;
    for (const BetaStoryPage &page : storyPages())
        list << page.title;
    return list;
}

QStringList BetaIntroductionModel::bodies() const
{
    QStringList list;
    for (const BetaStoryPage &page : storyPages())
        list << page.body;
    return list;
}

QString BetaIntroductionModel::pageLabel() const
{
    // The index counts from 0 and the label from 1, so index 0 reads as screen 1.
    return QStringLiteral("Знакомство, экран %1 из %2").arg(m_index + 1).arg(pageCount());
}

QString BetaIntroductionModel::primaryTitle() const
{
    // Only the last page offers to try the voice; the others lead on.
    return m_index == pageCount() - 1 ? QStringLiteral("Попробовать свой голос") : QStringLiteral("Далее");
}

void BetaIntroductionModel::setShowingAuth(bool showing)
{
    if (showing == m_showingAuth)
        return;
    m_showingAuth = showing;
    Q_EMIT showingAuthChanged();
}

// Moves by any number of pages, forwards or backwards, and stops at the ends. With five pages, a
// step of -10 from index 2 lands on 0, while a step of 1 from index 4 stays there and emits
// nothing. There must be at least one page, or the clamp's bounds would cross.
void BetaIntroductionModel::moveStory(int step)
{
    const int target = std::clamp(m_index + step, 0, pageCount() - 1);
    if (target == m_index)
        return;
    // The direction is worked out while m_index still holds the old page, and both are set before
    // the signal so that listeners see them together.
    m_forward = m_index < target;
    m_index = target;
    Q_EMIT storyChanged();
}

} // namespace vesko::onboarding

#include "moc_betaintroduction.cpp"
