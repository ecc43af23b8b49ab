/*
 * Keeps the picker's options in one list and the rows on screen as a second list of indices into
 * it. A query changes only the index list, while highlight, hover, click and scroll target are all
 * expressed as option indices and so keep their meaning under filtering. Keyboard commands, typing
 * and pointer moves all end in highlight(), which updates the state and then tells the views.
 * begin() sets the starting highlight and pointer position, against which later hover reports are
 * judged.
 */
#include "pickermenumodel.h"

#include "clock.h"

#include <QCursor>

#include <unicode/uloc.h>

#include <algorithm>

namespace vesko::controls {

namespace {

// A language's name in `display` from ICU's locale data; empty when they do not know the code.
QString languageName(const QString &code, const char *display)
{
    const QByteArray id = code.toLatin1();
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(id.constData(), display, buffer, 128, &status);
    // ICU reports the default warning when it has no name for the code, and a failure when the
    // name does not fit the buffer; both count as no name.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return {};
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
    // ICU can answer with the code itself, which would add nothing as a search term.
    return name.compare(code, Qt::CaseInsensitive) == 0 ? QString() : name;
}

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

PickerMenuModel::PickerMenuModel(QObject *parent)
    : PickerMenuModel(Clock::system(), parent)
{
}

PickerMenuModel::PickerMenuModel(Clock &clock, QObject *parent)
    : ListModel(parent)
    , m_clock(clock)
{
}

// Invalid, null and nullptr values all count as one absent choice, so an option with a null value
// shows as selected when QML passes undefined. An absent value never equals a present one.
bool PickerMenuModel::sameValue(const QVariant &a, const QVariant &b)
{
    auto absent = [](const QVariant &v) { return !v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr; };
    if (absent(a) || absent(b))
        return absent(a) && absent(b);
    return a == b;
}

QStringList PickerMenuModel::searchTerms(const Option &option)
{
    QStringList terms{option.title};
    if (option.value.typeId() == QMetaType::QString) {
        const QString code = option.value.toString();
        // Only the length is tested, so any string of 2 or 3 characters is looked up; one that is
        // no language code just yields no extra terms.
        if (code.size() == 2 || code.size() == 3) {
            for (const char *display : {"ru", "en"})
                if (const QString name = languageName(code, display); !name.isEmpty())
                    terms.append(name);
        }
    }
    return terms;
}

QVariant PickerMenuModel::rowData(int row, int role) const
{
    // Views count visible rows, the rest of the class counts options: with visible options {2, 5,
    // 9}, row 1 reads option 5.
    const int option = m_visible[size_t(row)];
    const Option &o = m_options[size_t(option)];
    switch (role) {
    case TitleRole:
    case Qt::DisplayRole:
        return o.title;
    case ValueRole:
        return o.value;
    case SelectedRole:
        return sameValue(o.value, m_selection);
    case HighlightedRole:
        return m_highlighted == option;
    case OptionIndexRole:
        return option;
    default:
        return {};
    }
}

QHash<int, QByteArray> PickerMenuModel::roleNames() const
{
    return {{TitleRole, "title"}, {ValueRole, "value"}, {SelectedRole, "selected"}, {HighlightedRole, "highlighted"},
            {OptionIndexRole, "optionIndex"}};
}

void PickerMenuModel::setOptions(std::vector<Option> options)
{
    // Options, terms and visible indices change together inside the rebuild, since each index must
    // fit the new list. The terms come before visibleIndices(), which reads them.
    rebuildRows([&] {
        m_options = std::move(options);
        m_terms.clear();
        for (const Option &o : m_options)
            m_terms.push_back(searchTerms(o));
        m_visible = visibleIndices();
        // The highlight is kept by position, not by value. An index past the new end must go,
        // because highlightedTitle() uses it to index the options unchecked.
        if (m_highlighted && *m_highlighted >= int(m_options.size()))
            m_highlighted.reset();
    });
    Q_EMIT optionsChanged();
    Q_EMIT layoutChanged();
}

QVariantList PickerMenuModel::optionList() const
{
    QVariantList list;
    for (const Option &o : m_options)
        list.append(QVariantMap{{QStringLiteral("value"), o.value}, {QStringLiteral("title"), o.title}});
    return list;
}

void PickerMenuModel::setOptionList(const QVariantList &options)
{
    std::vector<Option> list;
    for (const QVariant &v : options) {
        const QVariantMap m = v.toMap();
        list.push_back({m.value(QStringLiteral("value")), m.value(QStringLiteral("title")).toString()});
    }
    setOptions(std::move(list));
}

void PickerMenuModel::setSelection(const QVariant &selection)
{
    // The type is compared too because sameValue() treats all absent values alike: going from
    // undefined to nullptr still stores the new value and notifies.
    if (sameValue(selection, m_selection) && selection.typeId() == m_selection.typeId())
        return;
    m_selection = selection;
    // SelectedRole is computed on each read from the selection, so rows have to be announced for
    // views to read it again.
    announceAllRows({SelectedRole});
    Q_EMIT selectionChanged();
}

std::vector<int> PickerMenuModel::visibleIndices() const
{
    const QString q = trimmedSpacesAndTabs(m_query);
    std::vector<int> visible;
    for (size_t i = 0; i < m_options.size(); ++i) {
        // A query that is empty or only blanks filters nothing out.
        if (q.isEmpty()) {
            visible.push_back(int(i));
            continue;
        }
        const QStringList &terms = i < m_terms.size() ? m_terms[i] : QStringList{m_options[i].title};
        // One matching term is enough, anywhere in the text and in either case: "erm" finds an
        // option whose term is "German".
        if (std::any_of(terms.begin(), terms.end(), [&](const QString &t) { return t.contains(q, Qt::CaseInsensitive); }))
            visible.push_back(int(i));
    }
    return visible;
}

void PickerMenuModel::refilter()
{
    resetRows(m_visible, visibleIndices());
    Q_EMIT layoutChanged();
}

void PickerMenuModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // The query is stored before refilter(), which reads it, and the highlight moves only
    // afterwards, since the first match is known only from the new visible list.
    m_query = query;
    refilter();
    Q_EMIT queryChanged();
    // The first match takes the highlight; nothing visible clears it.
    if (!m_visible.empty()) {
        highlight(m_visible.front(), true);
    } else if (m_highlighted) {
        m_highlighted.reset();
        Q_EMIT highlightedChanged();
    }
}

qreal PickerMenuModel::listHeight() const
{
    // A row takes 42 with its gap, and the last has no gap: 3 rows give 3 * 42 - 2 = 124. The cap
    // depends on the number of all options, not the visible ones, so filtering does not change it:
    // 7 rows give 292 in a short list but 266 in a long one. An empty result keeps the height of
    // one row, 40.
    const qreal cap = m_options.size() <= 12 ? 304 : 266;
    const int rows = std::max<int>(1, int(m_visible.size()));
    return std::min(cap, qreal(rows * 42 - 2));
}

void PickerMenuModel::announceHighlight(std::optional<int> a, std::optional<int> b)
{
    for (std::optional<int> option : {a, b}) {
        if (!option)
            continue;
        // Converts the option index to its row; an option that is filtered out has no row to
        // announce.
        const auto it = std::find(m_visible.begin(), m_visible.end(), *option);
        if (it != m_visible.end())
            announceRow(int(it - m_visible.begin()), {HighlightedRole});
    }
}

void PickerMenuModel::highlight(std::optional<int> option, bool scroll)
{
    if (option != m_highlighted) {
        const auto before = m_highlighted;
        // Set before the announcement because rowData() reads it when the views ask again. Both
        // the old and the new row are announced, so the old one loses its mark.
        m_highlighted = option;
        announceHighlight(before, option);
        Q_EMIT highlightedChanged();
    }
    // Keyboard moves and queries pass scroll as true; hover and begin() pass false, so the list
    // does not move under the pointer.
    if (scroll && option != m_scrollTarget) {
        m_scrollTarget = option;
        Q_EMIT scrollTargetChanged();
    }
}

void PickerMenuModel::begin(QPointF globalPointer)
{
    std::optional<int> initial;
    if (!m_options.empty()) {
        // Without a matching selection the first option is highlighted; with duplicates of the
        // selected value the first one wins.
        initial = 0;
        for (size_t i = 0; i < m_options.size(); ++i)
            if (sameValue(m_options[i].value, m_selection)) {
                initial = int(i);
                break;
            }
    }
    highlight(initial, false);
    // Remembering the position lets hover() ignore the row that merely appears under a resting
    // pointer.
    m_pointer = globalPointer;
}

void PickerMenuModel::beginAtPointer()
{
    begin(QCursor::pos());
}

void PickerMenuModel::move(int delta)
{
    const std::vector<int> v = m_visible;
    if (v.empty())
        return;
    const auto at = m_highlighted ? std::find(v.begin(), v.end(), *m_highlighted) : v.end();
    int target;
    // With no highlight, or one hidden by the filter, Down enters at the first visible row and Up
    // at the last.
    if (at == v.end()) {
        target = delta > 0 ? v.front() : v.back();
    } else {
        // Steps go through visible rows and stop at the ends without wrapping: with {2, 5, 9},
        // Down from 5 gives 9, and Down again stays at 9.
        const int p = std::clamp(int(at - v.begin()) + delta, 0, int(v.size()) - 1);
        target = v[size_t(p)];
    }
    highlight(target, true);
}

void PickerMenuModel::handle(Command command)
{
    switch (command) {
    case Up:
        move(-1);
        break;
    case Down:
        move(+1);
        break;
    case Enter:
        // The highlight may point at an option the query hides, so Enter picks only one that is
        // visible.
        if (m_highlighted && std::find(m_visible.begin(), m_visible.end(), *m_highlighted) != m_visible.end())
            Q_EMIT chosen(m_options[size_t(*m_highlighted)].value);
        break;
    case Escape:
        Q_EMIT dismissed();
        break;
    }
}

void PickerMenuModel::typeSelect(const QString &characters)
{
    const Duration now = m_clock.uptimeNow();
    // Keys at most one second apart build one prefix; a longer pause starts afresh. Keys that
    // match nothing still count towards the prefix.
    if (!m_typedAt || now - *m_typedAt > std::chrono::seconds(1))
        m_typed.clear();
    m_typedAt = now;
    m_typed += characters.toLower();
    // One repeated character steps through the titles that start with it. If options 1, 4 and 6
    // start with "s", the first "s" highlights 1, the next 4, then 6, then 1 again, through the
    // modulo below. Typing "sp" instead looks for that prefix and takes its first match.
    const bool cycling = m_typed.size() > 1 && std::all_of(m_typed.begin(), m_typed.end(), [&](QChar c) { return c == m_typed.front(); });
    const QString prefix = cycling ? QString(m_typed.front()) : m_typed;
    std::vector<int> matches;
    for (int i : m_visible)
        if (m_options[size_t(i)].title.toLower().startsWith(prefix))
            matches.push_back(i);
    if (matches.empty())
        return;
    int target = matches.front();
    if (cycling && m_highlighted) {
        const auto at = std::find(matches.begin(), matches.end(), *m_highlighted);
        if (at != matches.end())
            target = matches[size_t((at - matches.begin() + 1) % qsizetype(matches.size()))];
    }
    highlight(target, true);
}

void PickerMenuModel::hover(int optionIndex, QPointF globalPointer)
{
    if (optionIndex < 0 || optionIndex >= int(m_options.size()))
        return;
    // A row sliding under a resting pointer does not take the highlight; a real move does.
    if (m_pointer && *m_pointer == globalPointer)
        return;
    m_pointer = globalPointer;
    highlight(optionIndex, false);
}

void PickerMenuModel::activate(int optionIndex)
{
    // The index comes from QML, so one outside the options is ignored. A click reports the pick
    // directly and leaves the highlight as it was.
    if (optionIndex >= 0 && optionIndex < int(m_options.size()))
        Q_EMIT chosen(m_options[size_t(optionIndex)].value);
}

} // namespace vesko::controls

#include "moc_pickermenumodel.cpp"
