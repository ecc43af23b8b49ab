// The voice editing controller, the models of the writing pages, and the QML views of both
// loaded offscreen over those models.
#include "voiceediting.h"
#include "async.h"
#include "typedsettings.h"
#include "writingpages.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <controls/controlsmodule.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::spinUntil;

namespace {

// Stands in for the application around the controller and records what reaches it. Tests change
// the scope to imitate a different sign-in while an edit is open.
class FakeHost final : public VoiceEditingHost {
public:
    QString scope = VoiceEditing::signInScope(QStringLiteral("user-1"), QStringLiteral("g1"),
                                                 QUuid(QStringLiteral("{0b3c7a52-5d1f-4c1e-9a3e-7d2f1b6c8e90}")));
    QStringList lastTranscripts;
    QStringList cached;
    QStringList copied;
    QString signInScope() override { return scope; }
    void replaceLastTranscript(const QString &text) override
    {
        // One call feeds both lists, because the host's single method covers both the last
        // transcript and its cached copy.
        lastTranscripts << text;
        cached << text;
    }
    void copyToClipboard(const QString &text) override { copied << text; }
};

// A field whose replacement finishes when the test says so.
class FakeTarget final : public VoiceEditTarget {
public:
    QStringList replaced;
    // The answer given once the text has been recorded. With false the text still lands in the
    // list, which models a field that was written to but could not confirm it.
    bool succeeds = true;
    // When set, a replacement stops before its checks and waits for the release event, leaving the
    // controller busy for as long as the test likes.
    bool hold = false;
    std::unique_ptr<AsyncEvent> release = std::make_unique<AsyncEvent>();
    // Keeps the last answer of the controller's callback, so that a test can tell a refused paste
    // from one that was never attempted.
    bool wantedAtPaste = true;

    // The arguments are taken by value because the coroutine may outlive the call that started it.
    // Without a hold it runs to its end without suspending.
    QCoro::Task<bool> replace(QString text, std::function<bool()> stillWanted, CancellationToken cancel) override
    {
        if (hold) {
            AsyncEvent &event = *release;
            co_await event.wait();
        }
        // The question is asked after the wait, just before the text would go in, so a panel
        // closed in the meantime is noticed. Asking before the wait would miss it.
        wantedAtPaste = stillWanted();
        if (!wantedAtPaste || cancel.isCancelled())
            co_return false;
        replaced << text;
        co_return succeeds;
    }
};

// Members are destroyed in reverse order, so the controller goes before the target and the host it
// was given.
class VoiceEditingTest : public ::testing::Test {
protected:
    void open(const QString &selection = QStringLiteral("Встреча завтра в десять"))
    {
        editing.begin(selection, target, host);
    }
    // Handles the events already queued and returns without waiting for later ones. Where a result
    // may take several turns, the tests use spinUntil.
    void settle() { QCoreApplication::processEvents(); }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FakeTarget> target = std::make_shared<FakeTarget>();
    VoiceEditing editing;
};

} // namespace

TEST_F(VoiceEditingTest, InstructionProposesAResultAndShowsThePanel)
{
    open();
    // An instruction changes only the proposed result. The word "завтра" is swapped inside the
    // selection and the rest of it is kept.
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    EXPECT_TRUE(editing.panelVisible());
    EXPECT_EQ(editing.result(), QStringLiteral("Встреча сегодня в десять"));
    EXPECT_EQ(editing.instruction(), QStringLiteral("замени завтра на сегодня"));
    EXPECT_EQ(editing.title(), QStringLiteral("Проверь голосовую правку"));
    EXPECT_FALSE(editing.hasError());
    EXPECT_TRUE(target->replaced.isEmpty()) << "nothing may reach the field before a button press";

    // An instruction the grammar does not know: its message, the result as it was.
    editing.apply(QStringLiteral("спой песню"));
    EXPECT_TRUE(editing.panelVisible());
    EXPECT_TRUE(editing.error()->startsWith(QStringLiteral("Команда пока не поддерживается.")));
    EXPECT_EQ(editing.result(), QStringLiteral("Встреча сегодня в десять"));
}

// Without begin there is no selection to work on, so apply leaves no panel, result or instruction
// behind.
TEST_F(VoiceEditingTest, WithoutAnOpenEditApplyOnlyResets)
{
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    EXPECT_FALSE(editing.panelVisible());
    EXPECT_TRUE(editing.result().isEmpty());
    EXPECT_TRUE(editing.instruction().isEmpty());

    // A vanished model ends the edit too.
    open();
    // The fixture drops its pointer here, and the edit can end only because the controller does
    // not keep the host alive itself.
    host.reset();
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    EXPECT_FALSE(editing.panelVisible());
}

TEST_F(VoiceEditingTest, ReplaceThenUndo)
{
    open();
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    // The text that gets inserted is the current result, including changes by hand, not the one
    // the instruction produced.
    editing.setResult(editing.result() + QStringLiteral("!")); // the user touches it up
    // The flag picks the direction: false inserts the result, true puts the original selection
    // back.
    editing.replaceSelection(false);
    settle();
    EXPECT_EQ(target->replaced, QStringList{QStringLiteral("Встреча сегодня в десять!")});
    EXPECT_TRUE(editing.applied());
    EXPECT_FALSE(editing.busy());
    EXPECT_EQ(editing.title(), QStringLiteral("Правка вставлена"));
    // The transcript is updated after the target has reported success, and with the text that was
    // really inserted.
    EXPECT_EQ(host->lastTranscripts, QStringList{QStringLiteral("Встреча сегодня в десять!")});
    EXPECT_EQ(host->cached, host->lastTranscripts);

    // Undo goes through the same target with the selection kept since begin, and afterwards the
    // panel returns to the state in which the result can be inserted again.
    editing.replaceSelection(true);
    settle();
    EXPECT_EQ(target->replaced.last(), QStringLiteral("Встреча завтра в десять"));
    EXPECT_FALSE(editing.applied());
    EXPECT_EQ(editing.title(), QStringLiteral("Проверь голосовую правку"));
}

TEST_F(VoiceEditingTest, SecondPressWhileBusyStartsNothing)
{
    open();
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    // The hold has to be set before the press; otherwise the replacement would finish at once and
    // there would be no busy state to test.
    target->hold = true;
    editing.replaceSelection(false);
    EXPECT_TRUE(editing.busy());
    editing.replaceSelection(false);
    // Releasing the event lets the first replacement continue. The count of one below shows that
    // the second press was dropped, not queued.
    target->release->set();
    ASSERT_TRUE(spinUntil([&] { return !editing.busy(); }));
    EXPECT_EQ(target->replaced.size(), 1);
}

TEST_F(VoiceEditingTest, TooLongTextIsRefusedAndNothingIsSent)
{
    open();
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    // One character over the limit of 24000. The length is checked before the target is called, so
    // the field sees nothing and the controller does not stay busy.
    editing.setResult(QString(24001, QLatin1Char('a')));
    editing.replaceSelection(false);
    settle();
    EXPECT_EQ(editing.error(), VoiceEditing::tooLongMessage());
    EXPECT_FALSE(editing.busy());
    EXPECT_TRUE(target->replaced.isEmpty());
    // Exactly 24000 is still accepted, and a refusal does not block a later attempt with shorter
    // text.
    editing.setResult(QString(24000, QLatin1Char('a')));
    editing.replaceSelection(false);
    settle();
    EXPECT_EQ(target->replaced.size(), 1);
}

TEST_F(VoiceEditingTest, UnconfirmedReplacementKeepsThePanelForCopying)
{
    open();
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    // The text may or may not have reached the field, so the controller claims no success: the
    // edit is not marked as applied and the transcript stays as it was. Copying remains as the way
    // to rescue the result.
    target->succeeds = false;
    editing.replaceSelection(false);
    settle();
    EXPECT_EQ(editing.error(), VoiceEditing::unconfirmedMessage());
    EXPECT_FALSE(editing.applied());
    EXPECT_TRUE(editing.panelVisible());
    EXPECT_TRUE(host->lastTranscripts.isEmpty());
    editing.copyResult();
    EXPECT_EQ(host->copied, QStringList{QStringLiteral("Встреча сегодня в десять")});
}

TEST_F(VoiceEditingTest, ClosingWhileReplacingDropsTheOutcome)
{
    open();
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    target->hold = true;
    editing.replaceSelection(false);
    // Closing frees the controller at once, while the replacement is still suspended in the
    // target.
    editing.dismiss();
    EXPECT_FALSE(editing.panelVisible());
    EXPECT_FALSE(editing.busy());
    // The coroutine wakes up after the panel has gone. Its callback now answers false, so it
    // returns without recording any text.
    target->release->set();
    // A second turn handles events that were posted during the first, so a late outcome would show
    // up before the checks below.
    settle();
    settle();
    EXPECT_FALSE(target->wantedAtPaste) << "the field was pasted into after the panel closed";
    EXPECT_TRUE(target->replaced.isEmpty());
    EXPECT_FALSE(editing.applied());
    EXPECT_FALSE(editing.hasError());
    EXPECT_TRUE(host->lastTranscripts.isEmpty());
}

TEST_F(VoiceEditingTest, ChangedScopeClosesOnCopyAndIgnoresReplace)
{
    open();
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    // A new transcript account revision without a change of account.
    host->scope = VoiceEditing::signInScope(QStringLiteral("user-1"), QStringLiteral("g1"), QUuid::createUuid());
    // A press on replace is ignored and leaves the panel open, whereas copying closes it. In both
    // cases no text leaves the edit under the changed scope.
    editing.replaceSelection(false);
    settle();
    EXPECT_TRUE(target->replaced.isEmpty());
    EXPECT_TRUE(editing.panelVisible());
    editing.copyResult();
    EXPECT_TRUE(host->copied.isEmpty());
    EXPECT_FALSE(editing.panelVisible());
}

TEST(VoiceEditingScope, IsUserGenerationAndUpperCaseRevision)
{
    // The parts are joined with colons and the revision is written in upper case without braces.
    // An empty middle part keeps its place, which is why two colons meet.
    EXPECT_EQ(VoiceEditing::signInScope(QStringLiteral("u"), QString(),
                                           QUuid(QStringLiteral("{0b3c7a52-5d1f-4c1e-9a3e-7d2f1b6c8e90}"))),
              QStringLiteral("u::0B3C7A52-5D1F-4C1E-9A3E-7D2F1B6C8E90"));
}

// The writing pages' models

class WritingPagesTest : public vesko::test::IsolatedTest {
protected:
    // The base class is set up first, then the preferences are loaded, and the workspace is built
    // on top of them.
    void SetUp() override
    {
        IsolatedTest::SetUp();
        preferences = std::make_unique<WritingPreferences>(settings);
        preferences->load(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
        // Turns an identifier into a display name. Any identifier other than Telegram's comes back
        // unchanged, which is how an application that is not installed looks to the model.
        workspace = std::make_unique<WritingWorkspaceModel>(*preferences, [](const QString &id) {
            return id == QLatin1String("org.telegram.desktop") ? QStringLiteral("Telegram") : id;
        });
        // Replaces the list offered for choosing, so the tests do not depend on the machine's
        // programs. It is separate from the name lookup above: Kate can be chosen here, yet its
        // rule shows the bare identifier.
        workspace->applications = [] {
            return std::vector<DesktopApplication>{{QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram")},
                                                   {QStringLiteral("org.kde.kate"), QStringLiteral("Kate")}};
        };
    }
    // The order of these members matters, because the workspace refers to the preferences and must
    // be destroyed before them.
    TypedSettings settings;
    std::unique_ptr<WritingPreferences> preferences;
    std::unique_ptr<WritingWorkspaceModel> workspace;
};

TEST_F(WritingPagesTest, EmptyConfigurationShowsDefaults)
{
    const auto categories = workspace->categories();
    ASSERT_EQ(categories.size(), 5);
    EXPECT_EQ(categories[0].toMap()[QStringLiteral("title")], QStringLiteral("Почта"));
    EXPECT_EQ(categories[4].toMap()[QStringLiteral("title")], QStringLiteral("Код и терминал"));
    // Categories without a stored entry still report a style, and that default is the unchanged
    // one.
    for (const auto &c : categories)
        EXPECT_EQ(c.toMap()[QStringLiteral("style")], int(WritingStyle::unchanged));
    EXPECT_TRUE(workspace->rules().isEmpty());
    EXPECT_TRUE(workspace->snippets().isEmpty());
    EXPECT_EQ(workspace->styleTitles(), (QStringList{QStringLiteral("Как распознано"), QStringLiteral("С заглавной и точкой"),
                                                     QStringLiteral("Без конечной точки"), QStringLiteral("Со строчной буквы")}));

    workspace->setCategoryStyle(int(WritingCategory::email), int(WritingStyle::unchanged));
    EXPECT_EQ(preferences->configuration().categoryStyles.count(QStringLiteral("email")), 1u)
        << "choosing the default stores an explicit entry";
    workspace->setCategoryStyle(int(WritingCategory::work), 9); // out of range: ignored
    EXPECT_EQ(preferences->configuration().categoryStyles.size(), 1u);
}

TEST_F(WritingPagesTest, RulesAreSortedAndKeepTheirKeys)
{
    // The keys are added in the reverse of the expected order, so the sorting has something to do.
    // Each is cut at its colon into application and site, and a key without a colon passes no
    // site, making a rule for the whole application.
    for (const char *key : {"org.telegram.desktop:web.telegram.org", "org.kde.kate", "org.telegram.desktop"})
        preferences->setStyle(WritingStyle::casual, QString::fromLatin1(key).section(u':', 0, 0),
                              QString::fromLatin1(key).contains(u':') ? std::optional<QString>(QString::fromLatin1(key).section(u':', 1))
                                                                      : std::nullopt);
    const auto rules = workspace->rules();
    ASSERT_EQ(rules.size(), 3);
    QStringList keys;
    for (const auto &r : rules)
        keys << r.toMap()[QStringLiteral("key")].toString();
    // An application's own rule comes directly before the rules for its sites, because its key is
    // a prefix of theirs.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("org.kde.kate"), QStringLiteral("org.telegram.desktop"),
                                 QStringLiteral("org.telegram.desktop:web.telegram.org")}));
    const auto site = rules[2].toMap();
    EXPECT_EQ(site[QStringLiteral("name")], QStringLiteral("Telegram"));
    EXPECT_EQ(site[QStringLiteral("site")], QStringLiteral("web.telegram.org"));
    EXPECT_EQ(rules[0].toMap()[QStringLiteral("name")], QStringLiteral("org.kde.kate")) << "uninstalled: the identifier";

    // The model receives the joined key and has to split it again. Taking it whole as an
    // application name, or dropping the site, would change or create a different rule.
    workspace->setRuleStyle(QStringLiteral("org.telegram.desktop:web.telegram.org"), int(WritingStyle::formal));
    EXPECT_EQ(preferences->configuration().applicationStyles.at(QStringLiteral("org.telegram.desktop:web.telegram.org")),
              WritingStyle::formal);
    EXPECT_EQ(preferences->configuration().applicationStyles.size(), 3u) << "the site rule must stay a site rule";

    EXPECT_EQ(workspace->ruleDeletionMessage(QStringLiteral("org.telegram.desktop:web.telegram.org")),
              QStringLiteral("Telegram · web.telegram.org"));
    EXPECT_EQ(workspace->ruleDeletionMessage(QStringLiteral("org.telegram.desktop")), QStringLiteral("Telegram"));
    // Only the rule with this exact key goes; the rule for the whole application shares its first
    // part and must survive.
    workspace->deleteRule(QStringLiteral("org.telegram.desktop:web.telegram.org"));
    EXPECT_EQ(preferences->configuration().applicationStyles.size(), 2u);
    EXPECT_TRUE(preferences->configuration().applicationStyles.count(QStringLiteral("org.telegram.desktop")));
}

TEST(WritingRuleKeys, SplitAtTheFirstColonWithoutEmptyPieces)
{
    // The cut is made at the first colon, so later ones stay in the second piece: "a::b" gives "a"
    // and ":b". Empty pieces are dropped, so ":b" gives a single piece and a lone colon gives
    // none.
    const std::vector<std::pair<QString, QStringList>> cases{
        {QStringLiteral("org.kde.kate"), {QStringLiteral("org.kde.kate")}},
        {QStringLiteral("a:b.c"), {QStringLiteral("a"), QStringLiteral("b.c")}},
        {QStringLiteral("a::b"), {QStringLiteral("a"), QStringLiteral(":b")}},
        {QStringLiteral(":b"), {QStringLiteral("b")}},
        {QStringLiteral("a:"), {QStringLiteral("a")}},
        {QStringLiteral(":"), {}},
    };
    for (const auto &[key, pieces] : cases)
        EXPECT_EQ(splitRuleKey(key), pieces) << key.toStdString();
}

// The typed site has three outcomes: an empty string means no site and a rule for the whole
// application, a host name means a rule for that site, and nullopt means the input was refused.
TEST_F(WritingPagesTest, RuleEditorValidatesTheSite)
{
    struct Case {
        const char *typed;
        std::optional<QString> host;
    };
    // Surrounding whitespace, the scheme, a port and a bare closing slash are dropped and letters
    // are lowercased. A path, query, fragment or user name is refused, since a rule covers a host
    // and silently cutting these would store something other than what was typed. A host without a
    // dot is refused as well.
    const std::vector<Case> cases{
        {"", QString()},
        {"  Mail.Yandex.RU \n", QStringLiteral("mail.yandex.ru")},
        {"https://web.telegram.org/", QStringLiteral("web.telegram.org")},
        {"ftp://web.telegram.org", QStringLiteral("web.telegram.org")},
        {"web.telegram.org:8443", QStringLiteral("web.telegram.org")},
        {"web.telegram.org/a", std::nullopt},
        {"web.telegram.org?q=1", std::nullopt},
        {"web.telegram.org#x", std::nullopt},
        {"user@web.telegram.org", std::nullopt},
        {"user:pw@web.telegram.org", std::nullopt},
        {"localhost", std::nullopt},
        {"http://", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WritingRuleEditorModel::siteHost(QString::fromUtf8(c.typed)), c.host) << c.typed;

    ASSERT_TRUE(workspace->chooseApplication(QStringLiteral("org.telegram.desktop")));
    // A failed choice leaves the editor of the previous one in place, as the name checked below
    // shows.
    EXPECT_FALSE(workspace->chooseApplication(QStringLiteral("org.example.gone")));
    // The model hands out a plain object pointer for QML, so the test has to know which editor
    // type is behind it; a static cast does not check.
    auto *editor = static_cast<WritingRuleEditorModel *>(workspace->ruleEditor());
    EXPECT_EQ(editor->name(), QStringLiteral("Telegram"));
    EXPECT_EQ(editor->style(), int(WritingStyle::unchanged));
    // A refused site sets the message and stores nothing, not even a rule for the whole
    // application.
    editor->setSite(QStringLiteral("web.telegram.org/k"));
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(editor->error(), WritingRuleEditorModel::refusedSiteMessage());
    EXPECT_TRUE(preferences->configuration().applicationStyles.empty());
    editor->setSite(QStringLiteral("WEB.telegram.org"));
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(preferences->configuration().applicationStyles.at(QStringLiteral("org.telegram.desktop:web.telegram.org")),
              WritingStyle::unchanged) << "an explicit rule, also for the default style";
    // The editor stays usable after saving. The second save has the same application and site, so
    // it lands on the same key.
    editor->setStyle(int(WritingStyle::lowercase));
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(preferences->configuration().applicationStyles.size(), 1u) << "saving again replaces the rule";
}

TEST_F(WritingPagesTest, RuleEditorShowsTheRefusalOfTheStore)
{
    // Fills the store to its limit with distinct applications; repeated names would replace each
    // other and leave room.
    for (int i = 0; i < int(WritingPreferences::maximumRules); ++i)
        preferences->setStyle(WritingStyle::casual, QStringLiteral("app.") + QString::number(i), std::nullopt);
    ASSERT_TRUE(workspace->chooseApplication(QStringLiteral("org.kde.kate")));
    auto *editor = static_cast<WritingRuleEditorModel *>(workspace->ruleEditor());
    // The site is empty and valid here, so the refusal comes from the store and not from the
    // editor's own check. The text has to appear in both the editor and the workspace.
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(editor->error(), QStringLiteral("Слишком много данных в шаблонах. Сократи или удали часть записей."));
    EXPECT_EQ(workspace->error(), editor->error());
}

TEST_F(WritingPagesTest, SnippetEditorKeepsFormattingAndIdentity)
{
    // An empty identifier opens the editor for a new snippet; an existing one loads that snippet.
    workspace->openSnippetEditor(QString());
    auto *editor = static_cast<SnippetEditorModel *>(workspace->snippetEditor());
    EXPECT_EQ(editor->title(), QStringLiteral("Новый голосовой шаблон"));
    EXPECT_EQ(editor->counter(), QStringLiteral("0 / 4000"));
    // The spaces and the line break around the trigger are trimmed on saving, while the snippet's
    // text keeps its own line break.
    editor->setTrigger(QStringLiteral("  моя подпись \n"));
    // The two flags of a run are bold and italic. The lengths are 5 for "Иван ", 6 for "Петров"
    // and 3 for the line break with the emoji, 14 together.
    editor->setRuns({{QStringLiteral("Иван "), true}, {QStringLiteral("Петров"), false, true}, {QStringLiteral("\n😀")}});
    EXPECT_EQ(editor->counter(), QStringLiteral("14 / 4000")) << "an emoji counts two UTF-16 units";
    ASSERT_TRUE(editor->save());
    ASSERT_EQ(preferences->configuration().snippets.size(), 1u);
    // A copy, because the snippets saved further down change the list and a reference into it
    // might no longer be valid.
    const Snippet stored = preferences->configuration().snippets[0];
    EXPECT_EQ(stored.trigger, QStringLiteral("моя подпись"));
    EXPECT_EQ(stored.text, QStringLiteral("Иван Петров\n😀"));
    ASSERT_TRUE(stored.rtf);

    // Reopened: bold and italic come back; the edit keeps the id and the place.
    preferences->saveSnippet({QUuid::createUuid(), QStringLiteral("адрес"), QStringLiteral("Москва"), std::nullopt});
    workspace->openSnippetEditor(stored.id.toString(QUuid::WithoutBraces));
    // The editor is fetched again after each opening, because the pointer from before may belong
    // to a model that has been replaced.
    editor = static_cast<SnippetEditorModel *>(workspace->snippetEditor());
    EXPECT_EQ(editor->title(), QStringLiteral("Изменить шаблон"));
    EXPECT_EQ(editor->runs(), (std::vector<snippetrtf::Run>{{QStringLiteral("Иван "), true},
                                                            {QStringLiteral("Петров"), false, true},
                                                            {QStringLiteral("\n😀")}}));
    editor->setTrigger(QStringLiteral("подпись"));
    ASSERT_TRUE(editor->save());
    ASSERT_EQ(preferences->configuration().snippets.size(), 2u);
    EXPECT_EQ(preferences->configuration().snippets[0].id, stored.id);
    EXPECT_EQ(preferences->configuration().snippets[0].trigger, QStringLiteral("подпись"));
}

TEST_F(WritingPagesTest, SnippetEditorRefusalsAndFormatting)
{
    workspace->openSnippetEditor(QString());
    auto *editor = static_cast<SnippetEditorModel *>(workspace->snippetEditor());
    editor->setTrigger(QStringLiteral("длинный"));
    // One unit over the limit. The counter shows the excess instead of cutting the text, and it is
    // saving that refuses.
    editor->setRuns({{QString(4001, QLatin1Char('a'))}});
    EXPECT_EQ(editor->counter(), QStringLiteral("4001 / 4000"));
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(editor->error(), QStringLiteral("Добавь фразу до 60 символов и текст до 4000 символов."));
    EXPECT_TRUE(preferences->configuration().snippets.empty());

    // Opening the editor clears the message an earlier save left.
    workspace->openSnippetEditor(QString());
    editor = static_cast<SnippetEditorModel *>(workspace->snippetEditor());
    EXPECT_TRUE(editor->error().isEmpty());

    editor->setRuns({{QStringLiteral("один два")}});
    // Formatting part of a run splits it, here into a bold "один" and a plain " два". Toggling the
    // same range again removes the bold, and the neighbours, now formatted alike, are joined back
    // into one run.
    editor->toggleFormat(QStringLiteral("bold"), 0, 4);
    EXPECT_EQ(editor->runs(), (std::vector<snippetrtf::Run>{{QStringLiteral("один"), true}, {QStringLiteral(" два")}}));
    editor->toggleFormat(QStringLiteral("bold"), 0, 4);
    EXPECT_EQ(editor->runs(), (std::vector<snippetrtf::Run>{{QStringLiteral("один два")}}));

    // A pasted picture is dropped, its text kept.
    editor->setHtml(QStringLiteral("<p>до<img src=\"data:image/png;base64,iVBORw0KGgo=\"/>после</p>"));
    EXPECT_EQ(snippetrtf::plainText(editor->runs()), QStringLiteral("допосле"));
    EXPECT_FALSE(editor->html().contains(QLatin1String("<img")));

    // Deleting removes only that snippet.
    preferences->saveSnippet({QUuid::createUuid(), QStringLiteral("а"), QStringLiteral("1"), std::nullopt});
    preferences->saveSnippet({QUuid::createUuid(), QStringLiteral("б"), QStringLiteral("2"), std::nullopt});
    workspace->deleteSnippet(preferences->configuration().snippets[0].id.toString(QUuid::WithoutBraces));
    ASSERT_EQ(workspace->snippets().size(), 1);
    EXPECT_EQ(workspace->snippets()[0].toMap()[QStringLiteral("trigger")], QStringLiteral("б"));
}

TEST_F(WritingPagesTest, DesktopEntriesGiveTheRussianName)
{
    const QString folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // An assertion inside this lambda ends just the lambda, not the test, though the failure is
    // still recorded.
    auto write = [&](const QString &name, const QByteArray &body) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    };
    // The entry has a second group with its own Name. The expected "Заметки" requires both the
    // Russian key and staying within the first group.
    write(QStringLiteral("org.example.Notes.desktop"),
          "[Desktop Entry]\nType=Application\nName=Notes\nName[ru]=Заметки\n[Desktop Action New]\nName=New\n");
    write(QStringLiteral("org.example.Hidden.desktop"), "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\n");
    write(QStringLiteral("broken.desktop"), "not an entry\n");
    // What the desktop's menus leave out is not offered either.
    const std::pair<const char *, QByteArray> unshown[] = {
        {"org.example.Link", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n"},
        {"org.example.Gone", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n"},
        {"org.example.Elsewhere", "[Desktop Entry]\nType=Application\nName=Elsewhere\nOnlyShowIn=NoSuchDesktop;\n"},
        {"org.example.NotHere", "[Desktop Entry]\nType=Application\nName=NotHere\nNotShowIn=VeskoTestDesktop;\n"},
        {"org.example.Uninstalled", "[Desktop Entry]\nType=Application\nName=Uninstalled\nTryExec=vesko-no-such-program\n"},
        {"org.example.NoProgram", "[Desktop Entry]\nType=Application\nName=NoProgram\nExec=vesko-no-such-program %u\n"},
    };
    for (const auto &entry : unshown)
        write(QString::fromLatin1(entry.first) + QStringLiteral(".desktop"), entry.second);
    // The counterpart to the entries above: its program exists on the path, so having Exec and
    // TryExec must not exclude it.
    write(QStringLiteral("org.example.Shell.desktop"), "[Desktop Entry]\nType=Application\nName=Shell\nName[ru]=Оболочка\nExec=sh\nTryExec=sh\n");
    // The NotShowIn entry names this desktop and OnlyShowIn names another, so both are left out
    // just because of this value. It must be set before the entries are read.
    qputenv("XDG_CURRENT_DESKTOP", "VeskoTestDesktop");
    const auto notes = desktopentries::find(QStringLiteral("org.example.Notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->name, QStringLiteral("Заметки"));
    // An identifier is a name, not a path, so one with a directory step finds nothing.
    EXPECT_FALSE(desktopentries::find(QStringLiteral("../org.example.Notes")));
    QStringList listed;
    for (const auto &app : desktopentries::installed()) {
        EXPECT_NE(app.id, QStringLiteral("org.example.Hidden"));
        EXPECT_NE(app.id, QStringLiteral("broken"));
        for (const auto &entry : unshown)
            EXPECT_NE(app.id, QLatin1String(entry.first));
        listed << app.id + u'=' + app.name;
    }
    // Environment variables belong to the whole process, so the made-up desktop must not reach the
    // tests that follow.
    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(listed.contains(QStringLiteral("org.example.Notes=Заметки"))) << listed.join(u' ').toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("org.example.Shell=Оболочка"))) << listed.join(u' ').toStdString();
    // Built without a name function, the model falls back on the desktop entries. A name it cannot
    // find there, such as that of the entry marked Hidden, is shown as the identifier.
    WritingWorkspaceModel plain(*preferences);
    EXPECT_EQ(plain.applicationName(QStringLiteral("org.example.Notes")), QStringLiteral("Заметки"));
    EXPECT_EQ(plain.applicationName(QStringLiteral("org.example.Gone")), QStringLiteral("org.example.Gone"));
}

TEST(DesktopApplicationNames, SortAsARussianReaderExpectsWhateverTheProcessLocale)
{
    // Under LANG=C a byte order would put the Latin name and "Ёж" before "арбуз".
    std::vector<DesktopApplication> apps;
    // The input mixes case and scripts. "Ёж" goes before "ель" because the first letters count as
    // equal and "ж" precedes "л"; "Банан" stands among the lowercase names since case does not
    // group them.
    for (const char *name : {"яблоко", "Zoom", "Ёж", "арбуз", "Банан", "ель", "жук"})
        apps.push_back(DesktopApplication{QString::fromUtf8(name), QString::fromUtf8(name)});
    desktopentries::sortByName(apps);
    QStringList names;
    for (const auto &app : apps)
        names.append(app.name);
    // "ё" is "е" until the letters after it differ; Cyrillic names come before Latin ones.
    EXPECT_EQ(names, (QStringList{QStringLiteral("арбуз"), QStringLiteral("Банан"), QStringLiteral("Ёж"), QStringLiteral("ель"),
                                  QStringLiteral("жук"), QStringLiteral("яблоко"), QStringLiteral("Zoom")}));
}

// The views

namespace {
// Creates a page with its properties already set, so bindings see the models from the start. The
// caller owns the object, which outlives the local component. A failed load is reported here but
// still returns null, so callers have to assert before using it.
QObject *load(QQmlEngine &engine, const QString &file, const QVariantMap &properties)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesko/Writing/qml/") + file));
    QObject *object = component.createWithInitialProperties(properties);
    EXPECT_TRUE(object) << file.toStdString() << ": " << component.errorString().toStdString();
    return object;
}
} // namespace

TEST_F(WritingPagesTest, PagesLoadOverTheirModels)
{
    // Declared before the pages so that it is destroyed after them; QML objects must not outlive
    // their engine.
    QQmlEngine engine;
    vesko::controls::registerQmlModule(engine);
    QStringList warnings;
    // A broken binding does not stop a page from loading, it just produces a warning. Collecting
    // these lets the last check catch what the assertions on single items would miss.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const auto &w : list)
            warnings << w.toString();
    });
    preferences->saveSnippet({QUuid::createUuid(), QStringLiteral("подпись"), QStringLiteral("Иван"), std::nullopt});
    preferences->setStyle(WritingStyle::casual, QStringLiteral("org.telegram.desktop"), QStringLiteral("web.telegram.org"));

    QQuickWindow window;
    std::unique_ptr<QObject> page(load(engine, QStringLiteral("WritingWorkspace.qml"),
                                       {{QStringLiteral("workspace"), QVariant::fromValue<QObject *>(workspace.get())}}));
    ASSERT_TRUE(page);
    // Being owned and being placed in a scene are separate in Qt Quick. The window gets the page
    // as a visual child while the pointer above still deletes it, and since the window was
    // declared earlier, the page goes first.
    qobject_cast<QQuickItem *>(page.get())->setParentItem(window.contentItem());
    EXPECT_TRUE(page->findChild<QObject *>(QStringLiteral("snippets")));
    // The example is meant for an empty list, and one snippet was saved above, so it must be
    // hidden.
    EXPECT_FALSE(page->findChild<QObject *>(QStringLiteral("snippetExample"))->property("visible").toBool());

    // The sheets open over fresh editor models.
    ASSERT_TRUE(workspace->chooseApplication(QStringLiteral("org.telegram.desktop")));
    workspace->openSnippetEditor(QString());
    // Lets changes queued by opening the editors settle before the sheets are created over them.
    QCoreApplication::processEvents();
    std::unique_ptr<QObject> rule(load(engine, QStringLiteral("RuleEditor.qml"),
                                       {{QStringLiteral("editorModel"), QVariant::fromValue(workspace->ruleEditor())},
                                        {QStringLiteral("styleTitles"), workspace->styleTitles()}}));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->findChild<QObject *>(QStringLiteral("title"))->property("text"), QStringLiteral("Telegram"));
    std::unique_ptr<QObject> snippet(load(engine, QStringLiteral("SnippetEditor.qml"),
                                          {{QStringLiteral("editorModel"), QVariant::fromValue(workspace->snippetEditor())}}));
    ASSERT_TRUE(snippet);
    EXPECT_EQ(snippet->findChild<QObject *>(QStringLiteral("counter"))->property("text"), QStringLiteral("0 / 4000"));

    // Kept in a variable because the controller does not keep its host alive; a temporary would be
    // gone before the instruction is applied.
    auto host = std::make_shared<FakeHost>();
    VoiceEditing editing;
    editing.begin(QStringLiteral("Встреча завтра"), std::make_shared<FakeTarget>(), host);
    std::unique_ptr<QObject> panel(load(engine, QStringLiteral("VoiceEditingPanel.qml"),
                                        {{QStringLiteral("editing"), QVariant::fromValue<QObject *>(&editing)}}));
    ASSERT_TRUE(panel);
    // The panel was loaded before there was a result, so it can appear only if its bindings follow
    // the controller's change signals. Dismissing checks the opposite direction.
    editing.apply(QStringLiteral("замени завтра на сегодня"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->property("visible").toBool());
    EXPECT_EQ(panel->findChild<QObject *>(QStringLiteral("result"))->property("text"), QStringLiteral("Встреча сегодня"));
    EXPECT_EQ(panel->findChild<QObject *>(QStringLiteral("replace"))->property("text"), QStringLiteral("Заменить выделенное"));
    editing.dismiss();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->property("visible").toBool());
    // Checked last, so that warnings from all the pages and from the state changes above are
    // included.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
