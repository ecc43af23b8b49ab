// Vesko's own GNOME shortcut: its accelerator, its command, the list text gsettings prints,
// and the writes themselves through gsettings on a private schema folder and key file, beside
// a shortcut of the person's own that stays as it was.
#include "desktopshortcutoffer.h"
#include "fakehotkeytap.h"
#include "gnomeshortcut.h"
#include "hotkeymanager.h"
#include "keyboardrepeatwatch.h"
#include "portalhotkeytap.h"
#include "virtualclock.h"
#include "waylandhotkeytap.h"

#include "coroutinetest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;

// Each pair is a key code and a modifier mask. The mask carries no order, so the order of the
// names comes from binding(): kSuper | kShift is written as <Shift><Super>. With a mask of 0 the
// key's name stands alone, as F5 does.
TEST(GnomeShortcut, Accelerators)
{
    EXPECT_EQ(GnomeShortcut::binding({2, kCtrl | kAlt}), QStringLiteral("<Control><Alt>d"));
    EXPECT_EQ(GnomeShortcut::binding({49, kSuper | kShift}), QStringLiteral("<Shift><Super>space"));
    EXPECT_EQ(GnomeShortcut::binding({96, 0}), QStringLiteral("F5"));
    // The empty text is how binding() says that a hotkey cannot be a GNOME accelerator. The same
    // pair is what install() refuses in WritesOnlyItsOwnEntry.
    EXPECT_TRUE(GnomeShortcut::binding({54, kCtrl}).isEmpty()) << "a lone modifier is no GNOME shortcut";
}

TEST(GnomeShortcut, TheCommandQuotesThePath)
{
    EXPECT_EQ(GnomeShortcut::command(QStringLiteral("/usr/bin/vesko")), QStringLiteral("'/usr/bin/vesko' --dictation"));
    // Inside single quotes a shell takes every character as it stands, so an apostrophe has to end
    // the quoted part, follow as \' and open a new part. it's therefore becomes it'\''s, and the
    // blank in "a b" needs nothing more than the quotes around it. The doubled backslash belongs
    // to the C++ literal.
    EXPECT_EQ(GnomeShortcut::command(QStringLiteral("/home/a b/it's/vesko")),
              QStringLiteral("'/home/a b/it'\\''s/vesko' --dictation"));
}

TEST(GnomeShortcut, PathListsAsGsettingsPrintsThem)
{
    // paths tells two outcomes apart: an empty list is a valid answer meaning no shortcuts, while
    // nullopt means the text could not be read as a list. A caller that mixed them up could write
    // a new list over entries it had failed to read.
    struct Case {
        QString text;
        std::optional<QStringList> paths;
    };
    // Accepted are both spellings of the empty list, a final newline and either kind of quote.
    // Refused as a whole, with no partial list, are a trailing comma, two paths without a comma
    // between them, a backslash escape, an unclosed quote, an error message and empty text.
    const Case cases[] = {
        {QStringLiteral("@as []\n"), QStringList{}},
        {QStringLiteral("[]"), QStringList{}},
        {QStringLiteral("['/a/custom0/']\n"), QStringList{QStringLiteral("/a/custom0/")}},
        {QStringLiteral("['/a/', \"/b/\"]"), QStringList{QStringLiteral("/a/"), QStringLiteral("/b/")}},
        {QStringLiteral("['/a/',]"), std::nullopt},
        {QStringLiteral("['/a/' '/b/']"), std::nullopt},
        {QStringLiteral("['/a\\'/']"), std::nullopt},
        {QStringLiteral("['/a/"), std::nullopt},
        {QStringLiteral("No such schema"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GnomeShortcut::parsePaths(c.text), c.paths) << c.text.toStdString();
    // The empty list is written with its type, which is the text the first case above reads back.
    // A filled list shows its type by its strings and needs no such prefix.
    EXPECT_EQ(GnomeShortcut::formatPaths({}), QStringLiteral("@as []"));
    EXPECT_EQ(GnomeShortcut::formatPaths({QStringLiteral("/a/"), QStringLiteral("/b/")}), QStringLiteral("['/a/', '/b/']"));
}

namespace {

// The first schema has a fixed path and holds the list of entries. The second has no path, so it
// can be used once for each entry, and gsettings has to be given the path after a colon, as the
// entry variable in WritesOnlyItsOwnEntry does. The empty defaults are what a reset key reads as.
const char *kSchemas = R"(<schemalist>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="custom-keybindings" type="as"><default>[]</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys.custom-keybinding">
    <key name="name" type="s"><default>''</default></key>
    <key name="binding" type="s"><default>''</default></key>
    <key name="command" type="s"><default>''</default></key>
  </schema>
</schemalist>
)";

/// Puts the environment back as it was when the test ends.
struct KeptEnvironment {
    // A variable that is not set is kept as nullopt and one set to empty text as an empty array,
    // because the destructor has to treat the two differently.
    explicit KeptEnvironment(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            kept.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    }
    // Locals are destroyed in reverse order. The tests declare this object before their temporary
    // folder, so the folder goes first and the variables are put back last, also when an ASSERT
    // leaves the test early.
    ~KeptEnvironment()
    {
        // The condition asks whether a value was kept, not whether it has text: a variable that
        // was set but empty is set to empty again, and one that did not exist is removed.
        for (const auto &[name, value] : kept)
            value ? qputenv(name, *value) : qunsetenv(name);
    }
    // The names are kept as pointers, not copies, so they must outlive this object. String
    // literals, which the tests pass, do.
    QList<std::pair<const char *, std::optional<QByteArray>>> kept;
};

} // namespace

namespace {

/// GNOME's settings on a private schema folder and key file, never the person's own.
bool useSchemasIn(const QTemporaryDir &dir, const QString &file, const char *schemas)
{
    // The variables are changed after the schema has been written and compiled, so a false return
    // leaves the environment as it was.
    QFile schema(dir.filePath(file));
    if (!schema.open(QIODevice::WriteOnly))
        return false;
    schema.write(schemas);
    // Closing flushes the file. The compiler is another process and would otherwise find it empty
    // or cut short.
    schema.close();
    // glib-compile-schemas reads every schema in the folder and writes the compiled form that GLib
    // loads. QProcess::execute gives a negative number when the program cannot be started or
    // crashes, so a machine without the tool also ends in false.
    if (QProcess::execute(QStringLiteral("glib-compile-schemas"), {dir.path()}) != 0)
        return false;
    // Child processes inherit these variables, so they act on each gsettings process started from
    // here on.
    qputenv("GSETTINGS_SCHEMA_DIR", dir.path().toLocal8Bit());
    // The key file backend keeps its values in a file below XDG_CONFIG_HOME, which the next line
    // moves into the temporary folder. Without both lines the values would go to the settings of
    // whoever runs the tests.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    return true;
}

bool useKeyboardSettingsIn(const QTemporaryDir &dir)
{
    // The types matter to the readers under test: gsettings prints a "u" value with its type in
    // front, as in uint32 500, and a "b" value as a bare true or false. numlock-state is there as
    // a key that the repeat watch has to pass over.
    return useSchemasIn(dir, QStringLiteral("keyboard.gschema.xml"), R"(<schemalist>
  <schema id="org.gnome.desktop.peripherals.keyboard" path="/org/gnome/desktop/peripherals/keyboard/">
    <key name="repeat" type="b"><default>true</default></key>
    <key name="delay" type="u"><default>500</default></key>
    <key name="repeat-interval" type="u"><default>30</default></key>
    <key name="numlock-state" type="b"><default>false</default></key>
  </schema>
</schemalist>
)");
}

int storeKeyboardSetting(const char *key, const char *value)
{
    // The result is the exit code of gsettings, 0 when the value was stored, and the callers
    // assert on it. execute() waits for the process, so the value is in place when this returns.
    return QProcess::execute(QStringLiteral("gsettings"), {QStringLiteral("set"), KeyboardRepeatWatch::kSchema,
                                                           QString::fromLatin1(key), QString::fromLatin1(value)});
}

} // namespace

TEST(GnomeShortcut, WritesOnlyItsOwnEntry)
{
    // XDG_DATA_DIRS is kept too, since the last part of the test points it at an empty folder.
    KeptEnvironment keep{"GSETTINGS_SCHEMA_DIR", "GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(useSchemasIn(dir, QStringLiteral("media-keys.gschema.xml"), kSchemas));
    const QString mine = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
    // The person's own entry takes custom0 before the shortcut is installed, so every later check
    // of the list also shows whether that entry was kept.
    ASSERT_EQ(QProcess::execute(QStringLiteral("gsettings"), {QStringLiteral("set"), GnomeShortcut::kSchema, GnomeShortcut::kListKey,
                                                              QStringLiteral("['") + mine + QStringLiteral("']")}),
              0);
    // Reads the stored value through a gsettings process of its own, independent of GnomeShortcut.
    // What comes back is GVariant text, so strings keep their quotes and an empty string reads as
    // ''.
    const auto get = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("gsettings"), QStringList{QStringLiteral("get")} + arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };

    GnomeShortcut shortcut;
    EXPECT_TRUE(test::runTask(shortcut.isSupported()));
    EXPECT_FALSE(test::runTask(shortcut.installedBinding()));
    EXPECT_FALSE(test::runTask(shortcut.install({54, kCtrl}, QStringLiteral("vesko --dictation")))) << "a lone modifier";
    ASSERT_TRUE(test::runTask(shortcut.install({2, kCtrl | kAlt}, GnomeShortcut::command(QStringLiteral("/usr/bin/vesko")))));
    EXPECT_EQ(test::runTask(shortcut.installedBinding()), QStringLiteral("<Control><Alt>d"));
    // The new path is appended after the one that was there; the list is not replaced.
    EXPECT_EQ(get({GnomeShortcut::kSchema, GnomeShortcut::kListKey}),
              QStringLiteral("['") + mine + QStringLiteral("', '") + GnomeShortcut::kPath + QStringLiteral("']"));
    const QString entry = GnomeShortcut::kEntrySchema + QLatin1Char(':') + GnomeShortcut::kPath;
    // GVariant text switches to double quotes when the string holds single ones, and this command
    // does because of its quoted path. Those outer quotes are part of the print, not of the stored
    // command.
    EXPECT_EQ(get({entry, QStringLiteral("command")}), QStringLiteral("\"'/usr/bin/vesko' --dictation\""));
    // Installing again replaces the binding and lists the entry once.
    ASSERT_TRUE(test::runTask(shortcut.install({96, kCtrl}, QStringLiteral("vesko --dictation"))));
    EXPECT_EQ(test::runTask(shortcut.installedBinding()), QStringLiteral("<Control>F5"));
    EXPECT_EQ(get({GnomeShortcut::kSchema, GnomeShortcut::kListKey}).count(GnomeShortcut::kPath), 1);

    // The offer of a GNOME session without a portal: added on the person's press, it is named
    // in the hotkey's notice; Right Ctrl gives the nearest chord, Ctrl+Alt+D.
    {
        VirtualClock clock;
        HotkeyManager manager(std::make_unique<WaylandHotkeyTap>(std::make_unique<FakeHotkeyTap>(), nullptr), clock);
        // The offer has to start with nothing installed. It owns a second GnomeShortcut, but both
        // reach the same stored settings, so the outer one can check what the offer writes and
        // removes.
        ASSERT_TRUE(test::runTask(shortcut.remove()));
        DesktopShortcutOffer offer(manager, std::make_unique<GnomeShortcut>(), QStringLiteral("vesko --dictation"), true);
        offer.refresh();
        // refresh(), add() and remove() return before their work is done. The offer's state is
        // read only once busy() has gone back to false.
        ASSERT_TRUE(test::spinUntil([&] { return !offer.busy(); }));
        EXPECT_TRUE(offer.offered());
        EXPECT_FALSE(offer.installed());
        // Before it is added, the chord shows in the offer's own text but not in the manager's
        // notice, which would otherwise name a shortcut that does not work yet.
        EXPECT_TRUE(offer.detail().contains(QStringLiteral("Ctrl+Alt+D"))) << offer.detail().toStdString();
        EXPECT_FALSE(manager.sessionNotice().contains(QStringLiteral("Ctrl+Alt+D")));
        offer.add();
        ASSERT_TRUE(test::spinUntil([&] { return !offer.busy(); }));
        EXPECT_TRUE(offer.installed());
        EXPECT_EQ(test::runTask(shortcut.installedBinding()), QStringLiteral("<Control><Alt>d"));
        EXPECT_TRUE(manager.sessionNotice().contains(QStringLiteral("Ctrl+Alt+D"))) << manager.sessionNotice().toStdString();
        // Holding needs GNOME's key repeat, which the person may have turned off: never said to be on.
        EXPECT_TRUE(offer.detail().contains(QStringLiteral("если он выключен в настройках клавиатуры GNOME, сочетание работает "
                                                           "только нажатием")))
            << offer.detail().toStdString();
        offer.remove();
        ASSERT_TRUE(test::spinUntil([&] { return !offer.busy(); }));
        EXPECT_FALSE(offer.installed());
        EXPECT_FALSE(manager.sessionNotice().contains(QStringLiteral("Ctrl+Alt+D")));
        EXPECT_EQ(DesktopShortcutOffer::displayOfBinding(QStringLiteral("<Shift><Super>space")), QStringLiteral("Shift+Super+Пробел"));
    }

    ASSERT_TRUE(test::runTask(shortcut.remove()));
    EXPECT_FALSE(test::runTask(shortcut.installedBinding()));
    // Removal takes out its own path alone and leaves custom0 listed.
    EXPECT_EQ(get({GnomeShortcut::kSchema, GnomeShortcut::kListKey}), QStringLiteral("['") + mine + QStringLiteral("']"));
    // The entry's keys are reset as well as unlisted: the binding reads as the schema's default
    // again.
    EXPECT_EQ(get({entry, QStringLiteral("binding")}), QStringLiteral("''"));

    // Without GNOME's schemas nothing is supported and nothing is written.
    qputenv("GSETTINGS_SCHEMA_DIR", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    // GLib looks for schemas in GSETTINGS_SCHEMA_DIR and also below XDG_DATA_DIRS, so both must
    // point at the empty folder. With just the first one changed, the desktop's installed schemas
    // would still be found.
    QDir().mkpath(dir.filePath(QStringLiteral("none")));
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    EXPECT_FALSE(test::runTask(shortcut.isSupported()));
    // install() refuses by itself, so a caller that has not asked isSupported() first gets false
    // here too.
    EXPECT_FALSE(test::runTask(shortcut.install({2, kCtrl | kAlt}, QStringLiteral("vesko --dictation"))));
}

TEST(KeyboardRepeatWatch, MonitorLinesAsGsettingsPrintsThem)
{
    using Repeat = DesktopShortcutPresses::Repeat;
    using std::chrono::milliseconds;
    // applies is the returned value and after is the whole state once the line was read, so a
    // refused line must also leave all three fields untouched.
    struct Case {
        const char *line;
        bool applies;
        Repeat after;
    };
    const Repeat start{true, milliseconds(500), milliseconds(30)};
    // The type prefix is optional and outer blanks are ignored. "repeat: true" counts as applied
    // although it changes nothing: the result says that the line was understood, not that the
    // value is new. Numbers of 0, 99999 and -5 are refused, as are other keys, even one that
    // merely ends in a similar name.
    const Case cases[] = {
        {"repeat-interval: uint32 25", true, {true, milliseconds(500), milliseconds(25)}},
        {"delay: uint32 300", true, {true, milliseconds(300), milliseconds(30)}},
        {"delay: 250", true, {true, milliseconds(250), milliseconds(30)}},
        {"repeat: false", true, {false, milliseconds(500), milliseconds(30)}},
        {"  repeat: true  ", true, start},
        {"repeat: maybe", false, start},
        {"delay: uint32 0", false, start},
        {"delay: uint32 99999", false, start},
        {"repeat-interval: uint32 -5", false, start},
        {"remember-numlock-state: true", false, start},
        {"numlock-state: false", false, start},
        {"no colon here", false, start},
        {": uint32 10", false, start},
        {"", false, start},
    };
    for (const Case &c : cases) {
        // Every line starts from a fresh copy, so that one case cannot leave its values to the
        // next.
        Repeat repeat = start;
        EXPECT_EQ(KeyboardRepeatWatch::applyMonitorLine(QString::fromUtf8(c.line), repeat), c.applies) << c.line;
        EXPECT_EQ(repeat, c.after) << c.line;
    }
}

TEST(KeyboardRepeatWatch, APaceChangedInGnomesSettingsIsTakenAtOnce)
{
    // GNOME's keyboard settings on a private schema folder and key file, changed while the
    // watch follows them, as the person changes them in GNOME's settings.
    KeptEnvironment keep{"GSETTINGS_SCHEMA_DIR", "GSETTINGS_BACKEND", "XDG_CONFIG_HOME"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(useKeyboardSettingsIn(dir));
    const auto set = storeKeyboardSetting;
    // Stored before the watch starts and different from the schema's 500, so the first report
    // shows that the stored value was read rather than the default.
    ASSERT_EQ(set("delay", "400"), 0);

    using std::chrono::milliseconds;
    using Repeat = DesktopShortcutPresses::Repeat;
    // Declared outside the block so that it outlives the watch, whose callback appends to it by
    // reference.
    QList<Repeat> told;
    {
        KeyboardRepeatWatch watch;
        watch.start([&](Repeat repeat) { told << repeat; });
        // The first report arrives through the event loop, and last() may not be called on an
        // empty list, so this wait comes before the checks that use it.
        ASSERT_TRUE(test::spinUntil([&] { return !told.isEmpty(); }));
        EXPECT_EQ(told.last(), (Repeat{true, milliseconds(400), milliseconds(30)}));
        EXPECT_TRUE(watch.isFollowing());
        struct Change {
            const char *key;
            const char *value;
            Repeat now;
        };
        // The changes add up: each expected value carries the ones before it. After delay=250 the
        // interval is still the 25 of the first change, which shows that one line from the monitor
        // alters one field.
        const Change changes[] = {
            {"repeat-interval", "25", {true, milliseconds(400), milliseconds(25)}},
            {"delay", "250", {true, milliseconds(250), milliseconds(25)}},
            {"repeat", "false", {false, milliseconds(250), milliseconds(25)}},
            {"repeat", "true", {true, milliseconds(250), milliseconds(25)}},
        };
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(change.key) + "=" + change.value);
            ASSERT_EQ(set(change.key, change.value), 0);
            EXPECT_TRUE(test::spinUntil([&] { return told.last() == change.now; }))
                << "interval " << std::chrono::duration_cast<milliseconds>(told.last().interval).count() << " ms, delay "
                << std::chrono::duration_cast<milliseconds>(told.last().delay).count() << " ms";
        }
        // Another key of the same settings tells nothing.
        const auto before = told.size();
        ASSERT_EQ(set("numlock-state", "true"), 0);
        // This change marks the end of the wait. Nothing can be waited for after numlock-state, so
        // a change that is reported follows it; once 20 ms has arrived, a count of one more report
        // shows that the earlier key caused none.
        ASSERT_EQ(set("repeat-interval", "20"), 0);
        ASSERT_TRUE(test::spinUntil([&] { return told.last().interval == milliseconds(20); }));
        EXPECT_EQ(told.size(), before + 1);
    }
}

TEST(GnomeShortcut, TheKeyboardsRepeatAsGnomeStoresIt)
{
    // GNOME's keyboard settings as stored on a private schema folder and key file, read as the
    // presses need them; a value no keyboard has keeps the presses' own default.
    KeptEnvironment keep{"GSETTINGS_SCHEMA_DIR", "GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(useKeyboardSettingsIn(dir));
    using std::chrono::milliseconds;
    using Repeat = DesktopShortcutPresses::Repeat;
    // A default-made Repeat holds the presses' own pace. The cases compare with its fields and do
    // not repeat the numbers.
    const Repeat fallback;
    struct Case {
        const char *name;
        QList<std::pair<const char *, const char *>> stored;
        Repeat read;
    };
    // Keys that are not stored come from the schema, 500 and 30. Each number falls back by itself:
    // a delay of 0 gives the default delay but keeps the interval of 30, and when both are out of
    // range both fall back.
    const Case cases[] = {
        {"GNOME's defaults", {}, {true, milliseconds(500), milliseconds(30)}},
        {"a faster pace", {{"delay", "250"}, {"repeat-interval", "20"}}, {true, milliseconds(250), milliseconds(20)}},
        {"repeat off", {{"repeat", "false"}, {"delay", "660"}}, {false, milliseconds(660), milliseconds(30)}},
        {"no delay", {{"delay", "0"}}, {true, fallback.delay, milliseconds(30)}},
        {"a delay no keyboard has", {{"delay", "60000"}, {"repeat-interval", "0"}}, {true, fallback.delay, fallback.interval}},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A key file of its own for each, so that nothing stored by the one before is read.
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config%1").arg(run++)).toLocal8Bit());
        for (const auto &[key, value] : c.stored)
            ASSERT_EQ(storeKeyboardSetting(key, value), 0);
        GnomeShortcut settings;
        EXPECT_EQ(test::runTask(settings.keyboardRepeat()), std::optional<Repeat>(c.read));
    }
    // A desktop without GNOME's keyboard settings tells nothing: the presses keep their pace.
    QDir().mkpath(dir.filePath(QStringLiteral("none")));
    qputenv("GSETTINGS_SCHEMA_DIR", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    GnomeShortcut settings;
    // nullopt differs from the fallback above: there GNOME's settings were read and a number was
    // refused, here there were none to read.
    EXPECT_EQ(test::runTask(settings.keyboardRepeat()), std::nullopt);
}
