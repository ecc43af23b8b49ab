#pragma once
// @brief The models behind the writing pages (QML module Vesko.Writing): the workspace with
// the style per application category, the rules per application and site and the voice
// snippets; the rule editor sheet; the snippet editor sheet. Every change is written through
// WritingPreferences at once; their error message is shown on the page.
//
// Applications are desktop entries: a rule's bundle identifier is the entry id without
// ".desktop", its name the entry's Name[ru], else Name, else the identifier.
//
//   WritingWorkspaceModel workspace(preferences);
//   engine.setInitialProperties({{"workspace", QVariant::fromValue(&workspace)}});

#include "writingconfiguration.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace vesko {

struct DesktopApplication {
    QString id;   // desktop-entry id without ".desktop"
    QString name; // Name[ru], else Name
};

namespace desktopentries {
/// The applications of the XDG data folders that are meant to be shown, sorted by name.
std::vector<DesktopApplication> installed();
/// Orders applications by name as a Russian reader would, whatever the process's locale.
void sortByName(std::vector<DesktopApplication> &applications);
/// The entry with that id, when one is installed.
std::optional<DesktopApplication> find(const QString &id);
/// Reads one entry file; nothing for a file without a [Desktop Entry] group.
std::optional<DesktopApplication> read(const QString &path);
} // namespace desktopentries

/// Splits a rule key at its first ":" into the bundle identifier and the site, dropping empty
/// pieces: "org.telegram.desktop:web.telegram.org" gives both, "org.kde.kate" one.
QStringList splitRuleKey(const QString &key);

/// The rule editor sheet: a style for one application, or one site inside it.
class WritingRuleEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString bundle READ bundle CONSTANT)
    Q_PROPERTY(QString site READ site WRITE setSite NOTIFY siteChanged)
    Q_PROPERTY(int style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString sitePlaceholder READ sitePlaceholder CONSTANT)

public:
    static const QString exampleHost;
    static QString refusedSiteMessage();

    WritingRuleEditorModel(WritingPreferences &preferences, DesktopApplication destination, QObject *parent = nullptr);

    QString name() const { return m_destination.name; }
    QString bundle() const { return m_destination.id; }
    QString site() const { return m_site; }
    void setSite(const QString &site);
    int style() const { return int(m_style); }
    void setStyle(int style);
    QString error() const { return m_error; }
    QString sitePlaceholder() const;

    /// The host of a typed site, or nothing when it is refused; an empty result means the
    /// whole application.
    static std::optional<QString> siteHost(const QString &typed);
    /// Stores the rule; true when the sheet may close.
    Q_INVOKABLE bool save();

Q_SIGNALS:
    void siteChanged();
    void styleChanged();
    void errorChanged();

private:
    void setError(const QString &error);
    WritingPreferences &m_preferences;
    DesktopApplication m_destination;
    QString m_site;
    WritingStyle m_style = WritingStyle::unchanged;
    QString m_error;
};

/// The snippet editor sheet. The text is edited as rich text (HTML of the text area) and
/// stored as plain text plus RTF with bold, italic and underline.
class SnippetEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY contentChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY contentChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    /// Loads the snippet (none: a new one) and clears the preferences' message.
    SnippetEditorModel(WritingPreferences &preferences, std::optional<Snippet> original, QObject *parent = nullptr);

    QString title() const;
    QString trigger() const { return m_trigger; }
    void setTrigger(const QString &trigger);
    QString html() const { return m_html; }
    void setHtml(const QString &html);
    /// The length in UTF-16 units, then " / 4000".
    QString counter() const;
    QString error() const { return m_preferences.errorText(); }
    std::vector<snippetrtf::Run> runs() const;
    void setRuns(const std::vector<snippetrtf::Run> &runs);

    /// Switches "bold", "italic" or "underline" over the characters start..end (positions of
    /// the plain text): off when the whole range has it, on otherwise.
    Q_INVOKABLE void toggleFormat(const QString &format, int start, int end);
    /// Hands the snippet to the preferences; true when it was stored and the sheet may close.
    Q_INVOKABLE bool save();

    static QString htmlOf(const std::vector<snippetrtf::Run> &runs);
    /// The runs of rich text; pictures and other objects are dropped.
    static std::vector<snippetrtf::Run> runsOf(const QString &html);

Q_SIGNALS:
    void triggerChanged();
    void contentChanged();
    void errorChanged();

private:
    WritingPreferences &m_preferences;
    std::optional<Snippet> m_original;
    QString m_trigger;
    QString m_html;
    qsizetype m_length = 0;
};

/// The page "Стиль и шаблоны".
class WritingWorkspaceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList categories READ categories NOTIFY configurationChanged)
    Q_PROPERTY(QVariantList rules READ rules NOTIFY configurationChanged)
    Q_PROPERTY(QVariantList snippets READ snippets NOTIFY configurationChanged)
    Q_PROPERTY(QStringList styleTitles READ styleTitles CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QObject *ruleEditor READ ruleEditor NOTIFY ruleEditorChanged)
    Q_PROPERTY(QObject *snippetEditor READ snippetEditor NOTIFY snippetEditorChanged)

public:
    using ApplicationNames = std::function<QString(const QString &bundleID)>;

    /// `names` default: the installed desktop entry's name, else the identifier.
    explicit WritingWorkspaceModel(WritingPreferences &preferences, ApplicationNames names = {},
                                   QObject *parent = nullptr);
    ~WritingWorkspaceModel() override;

    QVariantList categories() const;
    QVariantList rules() const;
    QVariantList snippets() const;
    QStringList styleTitles() const;
    QString error() const { return m_preferences.errorText(); }
    QObject *ruleEditor() const { return m_ruleEditor.get(); }
    QObject *snippetEditor() const { return m_snippetEditor.get(); }

    Q_INVOKABLE QString applicationName(const QString &bundleID) const;
    Q_INVOKABLE void setCategoryStyle(int category, int style);
    Q_INVOKABLE void setRuleStyle(const QString &key, int style);
    Q_INVOKABLE QString ruleDeletionMessage(const QString &key) const;
    Q_INVOKABLE void deleteRule(const QString &key);
    Q_INVOKABLE void deleteSnippet(const QString &id);
    /// The applications a rule can be made for: [{id, name}].
    Q_INVOKABLE QVariantList installedApplications() const;
    /// Opens a fresh rule editor for the application (by desktop-entry id); false when no such
    /// application is installed.
    Q_INVOKABLE bool chooseApplication(const QString &id);
    /// Opens the snippet editor: for the snippet with that id, or a new one for an empty id.
    Q_INVOKABLE void openSnippetEditor(const QString &id);
    Q_INVOKABLE void closeRuleEditor();
    Q_INVOKABLE void closeSnippetEditor();

    /// Where installed applications come from (tests give their own).
    std::function<std::vector<DesktopApplication>()> applications;

Q_SIGNALS:
    void configurationChanged();
    void errorChanged();
    void ruleEditorChanged();
    void snippetEditorChanged();

private:
    WritingPreferences &m_preferences;
    ApplicationNames m_names;
    std::unique_ptr<WritingRuleEditorModel> m_ruleEditor;
    std::unique_ptr<SnippetEditorModel> m_snippetEditor;
};

} // namespace vesko
