/*
 * Runs the one search field that the notes and the dictionary share. The selected tab decides
 * which stored text is read and written, while the open state is a single flag in the feature
 * state. WindowToolbar recomputes that flag on each tab change and passes the appearance to the
 * theme.
 */
#include "collectionsearch.h"

#include <controls/theme.h>

#include <QWindow>

namespace vesko::app {

using Tab = AppModel::SidebarTab;

CollectionSearchModel::CollectionSearchModel(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    FeatureState &features = model.features();
    connect(&features, &FeatureState::searchExpandedChanged, this, &CollectionSearchModel::expandedChanged);
    // An open search takes the focus when it opens and on every new request.
    connect(&features, &FeatureState::searchExpandedChanged, this, [this] {
        if (expanded())
            Q_EMIT focusRequested();
    });
    connect(&features, &FeatureState::searchFocusRequestChanged, this, [this] {
        if (expanded())
            Q_EMIT focusRequested();
    });
    connect(&features, &FeatureState::dictionaryQueryChanged, this, &CollectionSearchModel::queryChanged);
    connect(&model, &AppModel::searchQueryChanged, this, &CollectionSearchModel::queryChanged);
    // The tab chooses the text that query() returns, so a switch changes the query and the
    // placeholder though nobody typed.
    connect(&model, &AppModel::selectedTabChanged, this, &CollectionSearchModel::queryChanged);
}

QString CollectionSearchModel::query() const
{
    return onDictionary() ? m_model.features().dictionaryQuery() : m_model.searchQuery();
}

void CollectionSearchModel::setQuery(const QString &query)
{
    if (onDictionary())
        m_model.features().setDictionaryQuery(query);
    else
        m_model.setSearchQuery(query);
}

QString CollectionSearchModel::placeholder() const
{
    return onDictionary() ? QStringLiteral("Поиск слов") : QStringLiteral("Поиск заметок");
}

void CollectionSearchModel::toggleSearch()
{
    // The tab is switched first, so query() below reads the notes text when the search is called
    // from another page.
    const Tab tab = m_model.selectedTab();
    if (tab != Tab::History && tab != Tab::Dictionary)
        m_model.setSelectedTab(Tab::History);
    FeatureState &features = m_model.features();
    // An open search that holds text is not closed here; it goes on to ask for the focus again.
    if (features.searchExpanded() && query().isEmpty()) {
        features.setSearchExpanded(false);
        Q_EMIT focusReleased();
        return;
    }
    features.setSearchExpanded(true);
    features.requestSearchFocus();
}

void CollectionSearchModel::clearQuery()
{
    setQuery(QString());
    Q_EMIT focusRequested();
}

void CollectionSearchModel::dismissSearch()
{
    // The text goes first because tabDidChange reopens the search on a tab whose text is not
    // empty.
    setQuery(QString());
    m_model.features().setSearchExpanded(false);
    Q_EMIT focusReleased();
}

void CollectionSearchModel::focusLost()
{
    if (query().isEmpty())
        m_model.features().setSearchExpanded(false);
}

WindowToolbar::WindowToolbar(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

void WindowToolbar::configure(QWindow *window)
{
    m_window = window;
    // A repeated call replaces the window but must not connect again, or each change would be
    // handled twice.
    if (m_configured)
        return;
    m_configured = true;
    connect(&m_model.features(), &FeatureState::changed, this, &WindowToolbar::applyAppearance);
    applyAppearance();
    // Connected now, so the tab shown at configuration is not a change.
    connect(&m_model, &AppModel::selectedTabChanged, this, [this] { tabDidChange(m_model, m_model.selectedTab()); });
}

void WindowToolbar::applyAppearance()
{
    // The pointer clears itself when the window is destroyed, and later changes then stop here.
    if (!m_window)
        return;
    controls::Theme::instance().setAppearance(m_model.features().appearance());
}

void WindowToolbar::tabDidChange(AppModel &model, Tab tab)
{
    FeatureState &features = model.features();
    // With text left in the notes and none in the dictionary, going to the dictionary closes the
    // search and coming back opens it.
    switch (tab) {
    case Tab::History:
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
