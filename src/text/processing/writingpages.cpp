/*
 * Supplies the models behind the pages for style rules and voice snippets. WritingWorkspaceModel
 * builds its lists from the preferences on request and opens a rule editor for a chosen
 * application or a snippet editor. The editors hold the user's input until save(), which passes it
 * to WritingPreferences for storing; its signals then travel back through the workspace model, so
 * the pages can ask for fresh lists. All models share one WritingPreferences by reference, which
 * must outlive them. Desktop entries provide the application ids and names.
 */
#include "writingpages.h"

#include <support/desktopentry.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <algorithm>

namespace vesko {

// Desktop entries

std::optional<DesktopApplication> desktopentries::read(const QString &path)
{
    const auto entry = readDesktopEntry(path);
    // In a desktop entry, Hidden means that the user deleted it, so it counts as not installed.
    if (!entry || entry->isHidden())
        return std::nullopt;
    const QString name = entry->localized(QStringLiteral("Name"));
    // The id stands in for a missing name, so that a list row is not blank.
    return DesktopApplication{entry->id, !name.isEmpty() ? name : entry->id};
}

std::vector<DesktopApplication> desktopentries::installed()
{
    std::vector<DesktopApplication> found;
    for (const DesktopEntry &entry : shownApplicationEntries()) {
        const QString name = entry.localized(QStringLiteral("Name"));
        found.push_back(DesktopApplication{entry.id, !name.isEmpty() ? name : entry.id});
    }
    sortByName(found);
    return found;
}

void desktopentries::sortByName(std::vector<DesktopApplication> &applications)
{
    // Russian collation ignoring case, rather than comparing character codes, which would put all
    // capitals before small letters. The stable sort keeps applications with equal names in their
    // incoming order.
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(applications.begin(), applications.end(),
                     [&collator](const auto &a, const auto &b) { return collator.compare(a.name, b.name) < 0; });
}

std::optional<DesktopApplication> desktopentries::find(const QString &id)
{
    if (const auto path = findDesktopEntry(id))
        return read(*path);
    return std::nullopt;
}

// Splits at the first colon that has text before it, giving the application and, if present, the
// site. "app:site:1" gives "app" and "site:1", "app:" gives "app", "::app" gives "app", and ":::"
// or an empty key gives an empty list, which callers must check before front().
QStringList splitRuleKey(const QString &key)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] != QLatin1Char(':'))
            continue;
        if (i > start) {
            pieces << key.mid(start, i - start);
            // Everything after the colon stays in one piece, further colons included.
            const QString rest = key.mid(i + 1);
            if (!rest.isEmpty())
                pieces << rest;
            return pieces;
        }
        // No text since the last colon: the empty piece is skipped and the next one starts after
        // it.
        start = i + 1;
    }
    if (start < key.size())
        pieces << key.mid(start);
    return pieces;
}

// Rule editor

const QString WritingRuleEditorModel::exampleHost = QStringLiteral("mail.yandex.ru");

QString WritingRuleEditorModel::refusedSiteMessage()
{
    return QStringLiteral("Укажи адрес сайта без пути, например ") + exampleHost + QLatin1Char('.');
}

WritingRuleEditorModel::WritingRuleEditorModel(WritingPreferences &preferences, DesktopApplication destination,
                                               QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_destination(std::move(destination))
{
}

QString WritingRuleEditorModel::sitePlaceholder() const
{
    return QStringLiteral("Сайт, например ") + exampleHost + QStringLiteral(" (необязательно)");
}

void WritingRuleEditorModel::setSite(const QString &site)
{
    if (m_site == site)
        return;
    m_site = site;
    Q_EMIT siteChanged();
}

void WritingRuleEditorModel::setStyle(int style)
{
    // The range is checked before the cast. `lowercase` stands for the last style, so a style
    // added after it needs a new bound here.
    if (style < 0 || style > int(WritingStyle::lowercase) || style == int(m_style))
        return;
    m_style = WritingStyle(style);
    Q_EMIT styleChanged();
}

void WritingRuleEditorModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

// Has three outcomes: an empty string when nothing was typed, meaning a rule for the whole
// application; no value when the input is refused; otherwise the bare host. " Mail.Yandex.ru/ "
// gives "mail.yandex.ru".
std::optional<QString> WritingRuleEditorModel::siteHost(const QString &typed)
{
    QString text = typed.trimmed().toLower();
    if (text.isEmpty())
        return QString();
    // Without a scheme QUrl would read "mail.yandex.ru" as a path and report an empty host.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    // The dot is required, so a single word such as "mail" is refused.
    if (!url.isValid() || url.host().isEmpty() || !url.host().contains(QLatin1Char('.')))
        return std::nullopt;
    // A rule applies to a host, so parts that could not take effect are refused instead of
    // dropped. A typed mail address ends here too, because the part before "@" becomes the user
    // name.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // A lone trailing slash is accepted; "mail.yandex.ru/inbox" is not.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return std::nullopt;
    return url.host();
}

bool WritingRuleEditorModel::save()
{
    const auto host = siteHost(m_site);
    if (!host) {
        setError(refusedSiteMessage());
        return false;
    }
    // The empty host turns into no site here, so the rule is stored under the application id alone
    // rather than under "id:".
    m_preferences.setStyle(m_style, m_destination.id, host->isEmpty() ? std::nullopt : std::optional<QString>(*host));
    // setStyle() returns nothing, so a refusal is read from the preferences' error and copied into
    // the editor's own.
    if (const auto &error = m_preferences.error()) {
        setError(*error);
        return false;
    }
    setError(QString());
    return true;
}

// Snippet editor

SnippetEditorModel::SnippetEditorModel(WritingPreferences &preferences, std::optional<Snippet> original,
                                       QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_original(std::move(original))
{
    connect(&m_preferences, &WritingPreferences::errorChanged, this, &SnippetEditorModel::errorChanged);
    if (m_original) {
        m_trigger = m_original->trigger;
        // Goes through setHtml(), so the HTML and the length are set together.
        setRuns(m_original->attributedText());
    }
    // Drops a message left by an earlier action, which would otherwise show in the newly opened
    // editor.
    m_preferences.clearError();
}

QString SnippetEditorModel::title() const
{
    return m_original ? QStringLiteral("Изменить шаблон") : QStringLiteral("Новый голосовой шаблон");
}

void SnippetEditorModel::setTrigger(const QString &trigger)
{
    if (m_trigger == trigger)
        return;
    m_trigger = trigger;
    Q_EMIT triggerChanged();
}

void SnippetEditorModel::setHtml(const QString &given)
{
    // A pasted or dropped picture is not taken in: the text is rebuilt from its runs.
    const QString html = given.contains(QLatin1String("<img"), Qt::CaseInsensitive) ? htmlOf(runsOf(given)) : given;
    // A view that writes the same HTML back ends here without another contentChanged.
    if (m_html == html)
        return;
    m_html = html;
    // Measured on the plain text, so markup does not count towards the number shown by counter().
    m_length = snippetrtf::plainText(runsOf(html)).size();
    Q_EMIT contentChanged();
}

QString SnippetEditorModel::counter() const
{
    return QString::number(m_length) + QStringLiteral(" / 4000");
}

std::vector<snippetrtf::Run> SnippetEditorModel::runs() const
{
    return runsOf(m_html);
}

void SnippetEditorModel::setRuns(const std::vector<snippetrtf::Run> &runs)
{
    setHtml(htmlOf(runs));
}

QString SnippetEditorModel::htmlOf(const std::vector<snippetrtf::Run> &runs)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    for (const auto &run : runs) {
        QTextCharFormat format;
        format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run.italic);
        format.setFontUnderline(run.underline);
        // Line feeds become paragraph breaks, and runsOf() turns those back into line feeds.
        // "a\nb" is inserted as "a", a new block, "b"; a run ending in a line feed yields an empty
        // last piece and so an empty block, which keeps the final break.
        const auto lines = run.text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor.insertBlock();
            cursor.insertText(lines[i], format);
        }
    }
    return document.toHtml();
}

std::vector<snippetrtf::Run> SnippetEditorModel::runsOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    std::vector<snippetrtf::Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The line feed goes between blocks, not after each one: three paragraphs give two line
        // feeds, and a single paragraph none.
        if (block != document.begin())
            runs.push_back({QStringLiteral("\n")});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter); // pictures and other objects
            // A line break inside a paragraph, <br> in HTML, arrives as this separator. It becomes
            // the same line feed as a paragraph break, so the two kinds cannot be told apart
            // afterwards.
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            // Gives the stored text ordinary spaces, whichever kind the HTML used.
            text.replace(QChar::Nbsp, QLatin1Char(' '));
            const QTextCharFormat format = fragment.charFormat();
            // A run knows only bold or not, so DemiBold and heavier weights count as bold and
            // lighter ones do not. The probe in toggleFormat() uses the same threshold.
            runs.push_back({text, format.fontWeight() >= QFont::DemiBold, format.fontItalic(), format.fontUnderline()});
        }
    }
    return snippetrtf::normalized(std::move(runs));
}

// Works as a toggle on the whole selection: the format is removed only if all its characters have
// it, otherwise it is given to all. With "a" bold and "b" not, the first call makes both bold and
// the second makes both normal.
void SnippetEditorModel::toggleFormat(const QString &format, int start, int end)
{
    // A selection made backwards arrives with its ends swapped.
    if (start > end)
        std::swap(start, end);
    QTextDocument document;
    document.setHtml(m_html);
    // characterCount() includes the closing paragraph separator: "abc" counts 4, and the last
    // cursor position is 3. Positions beyond it are clamped, as QTextCursor would not move there.
    const int last = document.characterCount() - 1;
    start = std::clamp(start, 0, last);
    end = std::clamp(end, 0, last);
    // Nothing is selected, or both ends were clamped to the same place.
    if (start == end)
        return;
    auto has = [&](const QTextCharFormat &f) {
        if (format == QLatin1String("bold"))
            return f.fontWeight() >= QFont::DemiBold;
        if (format == QLatin1String("italic"))
            return f.fontItalic();
        return f.fontUnderline();
    };
    bool all = true;
    for (int p = start; p < end && all; ++p) {
        QTextCursor probe(&document);
        probe.setPosition(p + 1); // the format of the character before the cursor
        all = has(probe.charFormat());
    }
    // Holds just the one property to change, so that mergeCharFormat() leaves the others alone:
    // making italic text bold keeps it italic. An unknown format name returns before the document
    // is touched.
    QTextCharFormat change;
    if (format == QLatin1String("bold"))
        change.setFontWeight(all ? QFont::Normal : QFont::Bold);
    else if (format == QLatin1String("italic"))
        change.setFontItalic(!all);
    else if (format == QLatin1String("underline"))
        change.setFontUnderline(!all);
    else
        return;
    QTextCursor cursor(&document);
    // The first call moves cursor and anchor together; the second keeps the anchor, which creates
    // the selection from start to end.
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(change);
    // Stored through setHtml(), which also updates the length and emits the signal.
    setHtml(document.toHtml());
}

bool SnippetEditorModel::save()
{
    const auto content = runs();
    Snippet snippet;
    // The id decides what saveSnippet() does: the original's id replaces that snippet, a new one
    // adds another.
    snippet.id = m_original ? m_original->id : QUuid::createUuid();
    snippet.trigger = m_trigger;
    // Text and RTF come from the same runs. Snippet::attributedText() uses the RTF only while it
    // reads as the text, so deriving them separately could lose the formatting.
    snippet.text = snippetrtf::plainText(content);
    const QByteArray rtf = snippetrtf::write(content);
    if (!rtf.isEmpty())
        snippet.rtf = rtf;
    return m_preferences.saveSnippet(std::move(snippet));
}

// Workspace

WritingWorkspaceModel::WritingWorkspaceModel(WritingPreferences &preferences, ApplicationNames names, QObject *parent)
    : QObject(parent)
    , applications(&desktopentries::installed)
    , m_preferences(preferences)
    , m_names(std::move(names))
{
    connect(&m_preferences, &WritingPreferences::configurationChanged, this,
            &WritingWorkspaceModel::configurationChanged);
    connect(&m_preferences, &WritingPreferences::errorChanged, this, &WritingWorkspaceModel::errorChanged);
}

WritingWorkspaceModel::~WritingWorkspaceModel() = default;

QString WritingWorkspaceModel::applicationName(const QString &bundleID) const
{
    // A lookup given at construction replaces the search in the desktop entries. Without one, an
    // application that is not found is shown by its id.
    if (m_names)
        return m_names(bundleID);
    const auto app = desktopentries::find(bundleID);
    return app ? app->name : bundleID;
}

QStringList WritingWorkspaceModel::styleTitles() const
{
    QStringList titles;
    // A title's index equals the number of its style, which is the number setCategoryStyle() and
    // setRuleStyle() accept.
    for (int s = 0; s <= int(WritingStyle::lowercase); ++s)
        titles << writingStyleTitle(WritingStyle(s));
    return titles;
}

QVariantList WritingWorkspaceModel::categories() const
{
    QVariantList list;
    const auto &styles = m_preferences.configuration().categoryStyles;
    // Lists every category, including those with no stored style. They show as unchanged, the same
    // fallback WritingConfiguration::style() ends with.
    for (int c = 0; c <= int(WritingCategory::coding); ++c) {
        const auto category = WritingCategory(c);
        const auto it = styles.find(coding::enumRaw(category));
        const auto style = it == styles.end() ? WritingStyle::unchanged : it->second;
        list << QVariantMap{{QStringLiteral("category"), c},
                            {QStringLiteral("title"), writingCategoryTitle(category)},
                            {QStringLiteral("style"), int(style)}};
    }
    return list;
}

QVariantList WritingWorkspaceModel::rules() const
{
    QVariantList list;
    std::vector<std::pair<QString, WritingStyle>> sorted(m_preferences.configuration().applicationStyles.begin(),
                                                            m_preferences.configuration().applicationStyles.end());
    // Code-point order (QString compares UTF-16 units, which differs above the surrogates).
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        // For example, U+FF5E sorts before U+1F600 by code point, but after it by UTF-16 units,
        // because the latter begins with the unit D83D.
        const auto ua = a.first.toUcs4(), ub = b.first.toUcs4();
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
    });
    for (const auto &[key, style] : sorted) {
        const QStringList pieces = splitRuleKey(key);
        // A key of colons alone comes only from a damaged value: shown as it is, without actions.
        const bool damaged = pieces.isEmpty();
        const QString bundle = damaged ? key : pieces.front();
        const QString name = damaged ? key : applicationName(bundle);
        // value(1) yields an empty string for a rule without a site, where indexing would be out
        // of range.
        list << QVariantMap{{QStringLiteral("key"), key},
                            {QStringLiteral("bundleID"), bundle},
                            {QStringLiteral("site"), pieces.value(1)},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("style"), int(style)},
                            {QStringLiteral("damaged"), damaged}};
    }
    return list;
}

QVariantList WritingWorkspaceModel::snippets() const
{
    QVariantList list;
    for (const auto &snippet : m_preferences.configuration().snippets)
        list << QVariantMap{{QStringLiteral("id"), snippet.id.toString(QUuid::WithoutBraces)},
                            {QStringLiteral("trigger"), snippet.trigger},
                            {QStringLiteral("text"), snippet.text}};
    return list;
}

void WritingWorkspaceModel::setCategoryStyle(int category, int style)
{
    // Numbers outside the enums are ignored before the casts. The bounds name the last enumerators
    // and must move if one is added after them.
    if (category < 0 || category > int(WritingCategory::coding) || style < 0 || style > int(WritingStyle::lowercase))
        return;
    m_preferences.setStyle(WritingStyle(style), WritingCategory(category));
}

void WritingWorkspaceModel::setRuleStyle(const QString &key, int style)
{
    const QStringList pieces = splitRuleKey(key);
    if (pieces.isEmpty() || style < 0 || style > int(WritingStyle::lowercase))
        return;
    // setStyle() joins the pieces with a colon again, so "app:site" leads back to the same entry.
    m_preferences.setStyle(WritingStyle(style), pieces.front(),
                           pieces.size() > 1 ? std::optional<QString>(pieces[1]) : std::nullopt);
}

QString WritingWorkspaceModel::ruleDeletionMessage(const QString &key) const
{
    const QStringList pieces = splitRuleKey(key);
    if (pieces.isEmpty())
        return key;
    QString message = applicationName(pieces.front());
    if (pieces.size() > 1)
        message += QStringLiteral(" · ") + pieces[1];
    return message;
}

void WritingWorkspaceModel::deleteRule(const QString &key)
{
    const QStringList pieces = splitRuleKey(key);
    if (pieces.isEmpty())
        return;
    // Passing no style is what makes setStyle() remove the rule.
    m_preferences.setStyle(std::nullopt, pieces.front(),
                           pieces.size() > 1 ? std::optional<QString>(pieces[1]) : std::nullopt);
}

void WritingWorkspaceModel::deleteSnippet(const QString &id)
{
    // Accepts the form without braces that snippets() hands out. Text that is not a UUID gives a
    // null id, and nothing is deleted.
    const QUuid uuid(id);
    if (!uuid.isNull())
        m_preferences.deleteSnippet(uuid);
}

QVariantList WritingWorkspaceModel::installedApplications() const
{
    QVariantList list;
    for (const auto &app : applications())
        list << QVariantMap{{QStringLiteral("id"), app.id}, {QStringLiteral("name"), app.name}};
    return list;
}

bool WritingWorkspaceModel::chooseApplication(const QString &id)
{
    // The id is looked up in a freshly obtained list. If it is not there, the result is false and
    // a rule editor already open stays.
    for (const auto &app : applications()) {
        if (app.id != id)
            continue;
        m_ruleEditor = std::make_unique<WritingRuleEditorModel>(m_preferences, app);
        Q_EMIT ruleEditorChanged();
        return true;
    }
    return false;
}

void WritingWorkspaceModel::openSnippetEditor(const QString &id)
{
    std::optional<Snippet> original;
    // An empty id opens a blank editor for a new snippet. An id that no longer exists, such as one
    // deleted meanwhile, opens nothing and leaves the current editor in place.
    if (!id.isEmpty()) {
        const QUuid uuid(id);
        for (const auto &snippet : m_preferences.configuration().snippets)
            if (snippet.id == uuid)
                original = snippet;
        if (!original)
            return;
    }
    // The editor gets its own copy of the snippet, so later changes in the preferences do not
    // alter what is being edited.
    m_snippetEditor = std::make_unique<SnippetEditorModel>(m_preferences, std::move(original));
    Q_EMIT snippetEditorChanged();
}

void WritingWorkspaceModel::closeRuleEditor()
{
    if (!m_ruleEditor)
        return;
    // release() empties the member before the signal, so slots already find no editor, while the
    // object itself lives until the event loop deletes it.
    m_ruleEditor.release()->deleteLater(); // QML may still hold it this turn
    Q_EMIT ruleEditorChanged();
}

void WritingWorkspaceModel::closeSnippetEditor()
{
    if (!m_snippetEditor)
        return;
    // Handed to the event loop for the same reason as in closeRuleEditor(); destroying it directly
    // could pull it from under the caller.
    m_snippetEditor.release()->deleteLater();
    Q_EMIT snippetEditorChanged();
}

} // namespace vesko

#include "moc_writingpages.cpp"
