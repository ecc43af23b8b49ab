#pragma once
// @brief The searchable option list of the picker menu: which options are visible for the
// query, which one the keyboard acts on, how tall the list is, type-to-select and the
// hover rule. PickerMenu.qml draws it; it never closes itself: it reports a pick (chosen)
// or a cancel (dismissed) and its presenter decides what they mean.
//
// Lists of 13 or more options are searchable (a search field filters them and takes the
// keys); shorter ones take the keys themselves and select by typing. A string value of 2 or 3
// letters is also found by its language's Russian or English name ("нем" finds "de").
//
//   PickerMenuModel { id: menu; options: [{value: "ru", title: "Русский"}, ...]; selection: "ru"
//                     onChosen: (value) => ... ; onDismissed: ... }

#include <support/clockfwd.h>
#include <support/listmodel.h>

#include <QPointF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vesko::controls {

class PickerMenuModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    /// [{value, title}] in order; a value may be null (an absent choice).
    Q_PROPERTY(QVariantList options READ optionList WRITE setOptionList NOTIFY optionsChanged)
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    /// Index into options of the row the keyboard acts on; -1 for none.
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)
    /// The title of the option the keyboard acts on; empty when none is.
    Q_PROPERTY(QString highlightedTitle READ highlightedTitle NOTIFY highlightedChanged)
    /// Index into options of the row to bring into view; -1 for none.
    Q_PROPERTY(int scrollTarget READ scrollTarget NOTIFY scrollTargetChanged)
    Q_PROPERTY(bool searchable READ searchable NOTIFY optionsChanged)
    Q_PROPERTY(qreal listHeight READ listHeight NOTIFY layoutChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY layoutChanged)

public:
    enum Command { Up, Down, Enter, Escape };
    Q_ENUM(Command)
    enum Role {
        TitleRole = Qt::UserRole + 1, ///< the option's title (also the display role)
        ValueRole,                    ///< its value; null for an absent choice
        SelectedRole,                 ///< it is the selection
        HighlightedRole,              ///< the keyboard acts on it
        OptionIndexRole,              ///< its index into options
    };
    Q_ENUM(Role) // QML finds a row by its option through these

    struct Option {
        QVariant value;
        QString title;
    };

    explicit PickerMenuModel(QObject *parent = nullptr);
    PickerMenuModel(Clock &clock, QObject *parent = nullptr);

    /// The visible options.
    int count() const override { return int(m_visible.size()); }
    QHash<int, QByteArray> roleNames() const override;

    void setOptions(std::vector<Option> options);
    const std::vector<Option> &options() const { return m_options; }
    QVariantList optionList() const;
    void setOptionList(const QVariantList &options);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int highlighted() const { return m_highlighted.value_or(-1); }
    QString highlightedTitle() const { return m_highlighted ? m_options[size_t(*m_highlighted)].title : QString(); }
    int scrollTarget() const { return m_scrollTarget.value_or(-1); }
    bool searchable() const { return m_options.size() >= 13; }
    qreal listHeight() const;
    int visibleCount() const { return int(m_visible.size()); }

    /// The options that pass the query, as indices into options, in order.
    std::vector<int> visibleIndices() const;
    /// What the query is matched against: the title, and for a 2-3 letter string value the
    /// language's name in Russian and in English where the locale data know the code.
    static QStringList searchTerms(const Option &option);
    static bool sameValue(const QVariant &a, const QVariant &b);

    /// The picker came on screen: highlight the selection (else the first row) and remember
    /// where the pointer rests.
    Q_INVOKABLE void begin(QPointF globalPointer);
    Q_INVOKABLE void beginAtPointer();
    Q_INVOKABLE void handle(vesko::controls::PickerMenuModel::Command command);
    /// Type-to-select (short lists): the characters of one key press.
    Q_INVOKABLE void typeSelect(const QString &characters);
    /// The pointer moved over the row of `optionIndex`, now at `globalPointer`.
    Q_INVOKABLE void hover(int optionIndex, QPointF globalPointer);
    /// The user clicked the row of `optionIndex`.
    Q_INVOKABLE void activate(int optionIndex);

Q_SIGNALS:
    void optionsChanged();
    void selectionChanged();
    void queryChanged();
    void highlightedChanged();
    void scrollTargetChanged();
    void layoutChanged();
    void chosen(const QVariant &value);
    void dismissed();

protected:
    QVariant rowData(int row, int role) const override;

private:
    void refilter();
    void move(int delta);
    void highlight(std::optional<int> index, bool scroll);
    /// The highlight left option `a` for option `b`.
    void announceHighlight(std::optional<int> a, std::optional<int> b);

    Clock &m_clock;
    std::vector<Option> m_options;
    std::vector<QStringList> m_terms;
    std::vector<int> m_visible;
    QVariant m_selection;
    QString m_query;
    std::optional<int> m_highlighted;
    std::optional<int> m_scrollTarget;
    QString m_typed;
    std::optional<Duration> m_typedAt;
    std::optional<QPointF> m_pointer;
};

} // namespace vesko::controls
