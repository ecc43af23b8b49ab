/*
 * Connects the window's search field and toolbar to the model. The search object keeps no text of
 * its own: reads and writes go to the dictionary's query or the notes' query, whichever the
 * current tab calls for, and the open state lives in the feature state. The toolbar object applies
 * the appearance and opens or closes the search when the tab changes.
 */
#include "collectionsearch.h"

#include <controls/theme.h>

#include <QWindow>

namespace vesko::app {

using Tab = MacAppModel::SidebarTab;

MacCollectionSearch::MacCollectionSearch(MacAppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    MacFeatureState &features = model.features();
    connect(&features, &MacFeatureState::searchExpandedChanged, this, &MacCollectionSearch::expandedChanged);
    // An open search takes the focus when it opens and on every new request.
    connect(&features, &MacFeatureState::searchExpandedChanged, this, [this] {
        if (expanded())
            Q_EMIT focusRequested();
    });
    connect(&features, &MacFeatureState::searchFocusRequestChanged, this, [this] {
        if (expanded())
            Q_EMIT focusRequested();
    });
    connect(&features, &MacFeatureState::dictionaryQueryChanged, this, &MacCollectionSearch::queryChanged);
    connect(&model, &MacAppModel::searchQueryChanged, this, &MacCollectionSearch::queryChanged);
    // Another tab can mean another query behind the same field, so the field must read it again
    // although neither text changed.
    connect(&model, &MacAppModel::selectedTabChanged, this, &MacCollectionSearch::queryChanged);
}

QString MacCollectionSearch::query() const
{
    return onDictionary() ? m_model.features().dictionaryQuery() : m_model.searchQuery();
}

void MacCollectionSearch::setQuery(const QString &query)
{
    if (onDictionary())
        m_model.features().setDictionaryQuery(query);
    else
        m_model.setSearchQuery(query);
}

QString MacCollectionSearch::placeholder() const
{
    return onDictionary() ? QStringLiteral("Поиск слов") : QStringLiteral("Поиск заметок");
}

void MacCollectionSearch::toggleSearch()
{
    const Tab tab = m_model.selectedTab();
    // The tab is settled first, because query() below depends on it.
    if (tab != Tab::History && tab != Tab::Dictionary)
        m_model.setSelectedTab(Tab::History);
    MacFeatureState &features = m_model.features();
    // Only an open and empty search is closed. An open search with text stays open and just gets
    // the focus, so the text is kept.
    if (features.searchExpanded() && query().isEmpty()) {
        features.setSearchExpanded(false);
        Q_EMIT focusReleased();
        return;
    }
    // Opening comes before the request, since a focus request is passed on only while the search
    // is expanded.
    features.setSearchExpanded(true);
    features.requestSearchFocus();
}

void MacCollectionSearch::clearQuery()
{
    setQuery(QString());
    Q_EMIT focusRequested();
}

void MacCollectionSearch::dismissSearch()
{
    // The text goes before the field closes; left behind, it would open the search again on the
    // next return to this tab.
    setQuery(QString());
    m_model.features().setSearchExpanded(false);
    Q_EMIT focusReleased();
}

void MacCollectionSearch::focusLost()
{
    // A query with text keeps its field open, so the user can see what filters the list.
    if (query().isEmpty())
        m_model.features().setSearchExpanded(false);
}

MacWindowToolbar::MacWindowToolbar(MacAppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

void MacWindowToolbar::configure(QWindow *window)
{
    m_window = window;
    // A later call only swaps the window. Connecting again would run both handlers twice for each
    // change.
    if (m_configured)
        return;
    m_configured = true;
    connect(&m_model.features(), &MacFeatureState::changed, this, &MacWindowToolbar::applyAppearance);
    applyAppearance();
    // Connected now, so the tab shown at configuration is not a change.
    connect(&m_model, &MacAppModel::selectedTabChanged, this, [this] { tabDidChange(m_model, m_model.selectedTab()); });
}

void MacWindowToolbar::applyAppearance()
{
    if (!m_window)
        return;
    controls::Theme::instance().setAppearance(m_model.features().appearance());
}

void MacWindowToolbar::tabDidChange(MacAppModel &model, Tab tab)
{
    MacFeatureState &features = model.features();
    switch (tab) {
    case Tab::History:
        // The search is open just when the tab's own query has text. With "api" in the dictionary
        // and no notes query, going to History closes it and coming back opens it.
        features.setSearchExpanded(!model.searchQuery().isEmpty());
        break;
    case Tab::Dictionary:
        features.setSearchExpanded(!features.dictionaryQuery().isEmpty());
        break;
    default:
        features.setSearchExpanded(false);
    }
}

} // namespace vesko::app

#include "moc_collectionsearch.cpp"
