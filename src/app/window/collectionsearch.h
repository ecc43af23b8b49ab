#pragma once
// @brief The collapsible search of the notes and dictionary headers: one open state shared by
// both tabs (FeatureState.searchExpanded), and the text of whichever tab is shown (notes:
// AppModel.searchQuery, dictionary: FeatureState.dictionaryQuery).
//
// The view binds its field to `query` and calls the operations; `focusRequested` and
// `focusReleased` tell it to give the field the keyboard focus or take it away.
//
//   CollectionSearchModel search(model);
//   search.toggleSearch();   // closed → open, focus requested
//   search.toggleSearch();   // open and empty → closed

#include "appmodel.h"

#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace vesko::app {

class CollectionSearchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model owns the search")
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY queryChanged)
    Q_PROPERTY(QString help READ help NOTIFY queryChanged)
public:
    explicit CollectionSearchModel(AppModel &model, QObject *parent = nullptr);

    bool expanded() const { return m_model.features().searchExpanded(); }
    QString query() const;
    void setQuery(const QString &query);
    /// "Поиск слов" on the dictionary tab, "Поиск заметок" otherwise.
    QString placeholder() const;
    QString help() const { return placeholder() + QStringLiteral(" · Ctrl+F"); }

    /// The magnifying glass.
    Q_INVOKABLE void toggleSearch();
    /// The clear button.
    Q_INVOKABLE void clearQuery();
    /// Escape in the field.
    Q_INVOKABLE void dismissSearch();
    /// The field lost the keyboard focus.
    Q_INVOKABLE void focusLost();

Q_SIGNALS:
    void expandedChanged();
    void queryChanged();
    void focusRequested();
    void focusReleased();

private:
    bool onDictionary() const { return m_model.selectedTab() == AppModel::SidebarTab::Dictionary; }
    AppModel &m_model;
};

/// What the window keeps following for its life: the feature state's appearance reaches the
/// kit's theme, and every later change of the tab (not the first value) opens the search where
/// that tab's text was left non-empty and closes it elsewhere.
class WindowToolbar : public QObject {
    Q_OBJECT
public:
    explicit WindowToolbar(AppModel &model, QObject *parent = nullptr);
    /// Starts following; called once per window.
    void configure(QWindow *window);
    static void tabDidChange(AppModel &model, AppModel::SidebarTab tab);

private:
    void applyAppearance();
    AppModel &m_model;
    QPointer<QWindow> m_window;
    bool m_configured = false;
};

} // namespace vesko::app
