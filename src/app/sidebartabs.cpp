// The sidebar tabs' titles: each tab is stored and shown by its Russian title.
#include "appmodel.h"

namespace vesko::app {

// These strings double as stored keys: after a changed title, a value saved under the old one no
// longer resolves.
QString AppModel::rawValue(SidebarTab tab)
{
    switch (tab) {
    case SidebarTab::Dashboard:
        return QStringLiteral("Статистика");
    case SidebarTab::History:
        return QStringLiteral("Заметки");
    case SidebarTab::Conversations:
        return QStringLiteral("Разговоры");
    case SidebarTab::Dictionary:
        return QStringLiteral("Словарь");
    case SidebarTab::Trash:
        return QStringLiteral("Корзина");
    case SidebarTab::Settings:
        return QStringLiteral("Настройки");
    }
    return {};
}

// Inverse of rawValue() by exact, case-sensitive match: "Корзина" gives Trash, an unknown title
// nothing. The scan relies on Settings being the last enumerator and on values running from 0
// without gaps.
std::optional<AppModel::SidebarTab> AppModel::sidebarTabFromRaw(const QString &raw)
{
    for (int i = 0; i <= int(SidebarTab::Settings); ++i) {
        if (rawValue(SidebarTab(i)) == raw)
            return SidebarTab(i);
    }
    return std::nullopt;
}

QStringList AppModel::sidebarTitles() const
{
    QStringList titles;
    for (int i = 0; i <= int(SidebarTab::Settings); ++i)
        titles.append(rawValue(SidebarTab(i)));
    return titles;
}

} // namespace vesko::app
