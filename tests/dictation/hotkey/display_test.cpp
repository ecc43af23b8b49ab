// Display text, the recorder's refusal rules and the stored hotkey reading rule.
#include "hotkeydisplay.h"
#include "hotkeykeys.h"
#include "typedsettings.h"

#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;

// Checks the hotkey helpers against tables of cases: the text shown for a key code with its
// modifier bits, the message that refuses a combination, and the hotkey and recording mode read
// from stored values. The tests share no state; each one builds its own cases or settings. The
// stored-value tests start with plain variants and end with a write and reread through a settings
// file, so the reading rule is covered both alone and behind real storage.
TEST(HotkeyDisplay, Strings)
{
    struct Case {
        std::uint16_t code;
        std::uint64_t flags;
        const char *text;
    };
    // Flags are raw bits here: 0x120000 is 0x100000 (Ctrl) plus 0x20000 (Shift), giving
    // "Ctrl+Shift+D". The text order is Ctrl, Shift, Alt, Super, which is not the numeric order of
    // the bits, as the 0x1E0000 row shows. A code with no name falls back to "Key" and its number.
    const Case cases[] = {
        {54, 0x100000, "Правый Ctrl"},
        {54, 0, "Правый Ctrl"}, // fixed names ignore the flags
        {55, 0x100000, "Левый Ctrl"},
        {56, 0x20000, "Левый Shift"},
        {58, 0x80000, "Левый Alt"},
        {59, 0x40000, "Левый Super"},
        {60, 0x20000, "Правый Shift"},
        {61, 0x80000, "Правый Alt"},
        {62, 0x40000, "Правый Super"},
        {63, 0x800000, "Fn"},
        {96, 0, "F5"},
        {2, 0x120000, "Ctrl+Shift+D"},
        {49, 0x180000, "Ctrl+Alt+Пробел"},
        {49, 0x1E0000, "Ctrl+Shift+Alt+Super+Пробел"},
        {96, 0x800000 | 0x10000 | 0x80000, "Alt+F5"}, // bits beyond the four modifiers ignored
        {57, 0, "Key57"},
        {117, 0, "Key117"},
        {50, 0x100000, "Ctrl+`"},
        {36, 0, "Enter"},
        {51, 0, "Backspace"},
        {53, 0, "Esc"},
        {126, 0x40000, "Super+↑"},
        {122, 0, "F1"},
        {90, 0, "F20"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hotkeyDisplayString(c.code, c.flags), QString::fromUtf8(c.text)) << c.code << " " << c.flags;
}

TEST(HotkeyDisplay, RejectionMessages)
{
    // Also expected for Fn+A: Fn does not count as a modifier that makes a typing key acceptable.
    const QString singleKey = QStringLiteral("Одна клавиша будет срабатывать при наборе текста. Добавь Ctrl, Alt или Super "
                                             "или выбери отдельную клавишу, например правый Ctrl или F5.");
    const QString singleShiftKey = QStringLiteral("Одна клавиша с Shift будет срабатывать при наборе текста. Добавь Ctrl, Alt "
                                                  "или Super или выбери отдельную клавишу, например правый Ctrl или F5.");
    // Enter, Tab and the delete keys are refused even with modifiers held, so these texts suggest
    // another combination instead of an added modifier.
    const QString enter = QStringLiteral("Enter нужен для отправки и новых строк. Выбери другое сочетание.");
    const QString tab = QStringLiteral("Tab нужен для переключения полей и приложений. Выбери другое сочетание.");
    const QString del = QStringLiteral("Delete нужен для правки текста. Выбери другое сочетание.");
    // Expected for Space alone or with Shift only. The text suggests Alt: in the rows below
    // Alt+Space is accepted, while Ctrl+Space and Super+Space are refused as taken.
    const QString space = QStringLiteral("Пробел нужен для набора текста. Добавь Alt или выбери отдельную клавишу, "
                                         "например правый Ctrl.");
    // Builds the whole sentence for a taken combination, so a row fails if either the displayed
    // combination or the named use differs.
    auto conflict = [](const char *display, const char *words) {
        return QString::fromUtf8(display) + QStringLiteral(" уже занято: ") + QString::fromUtf8(words)
            + QStringLiteral(". Выбери другое сочетание.");
    };
    struct Case {
        const char *name;
        std::uint16_t code;
        std::uint64_t flags;
        // No value means the combination is accepted.
        std::optional<QString> message;
    };
    // Conflicts depend on the exact modifier set: Ctrl+Super+Q is refused, but adding Shift makes
    // it free. Code 0 is the A key, so zero cannot serve as "no key".
    const Case cases[] = {
        {"A alone", 0, 0, singleKey},
        {"Shift+A", 0, kShift, singleShiftKey},
        {"F5 alone", 96, 0, std::nullopt},
        {"Shift+F5", 96, kShift, std::nullopt},
        {"Space alone", 49, 0, space},
        {"Shift+Space", 49, kShift, space},
        {"Ctrl+Return", 36, kCtrl, enter},
        {"keypad Enter", 76, kAlt, enter},
        {"Tab", 48, kCtrl | kAlt, tab},
        {"Backspace", 51, kCtrl, del},
        {"Forward Delete", 117, 0, del},
        {"Ctrl+C", 8, kCtrl, conflict("Ctrl+C", "копировать")},
        {"Ctrl+Space", 49, kCtrl, conflict("Ctrl+Пробел", "поиск")},
        {"Ctrl+,", 43, kCtrl, conflict("Ctrl+,", "настройки приложения")},
        {"Ctrl+D free", 2, kCtrl, std::nullopt},
        {"Ctrl+Shift+V", 9, kCtrl | kShift, conflict("Ctrl+Shift+V", "вставка из кэша Vesko")},
        {"Ctrl+Shift+4", 21, kCtrl | kShift, conflict("Ctrl+Shift+4", "снимок экрана")},
        {"Ctrl+Shift+C free", 8, kCtrl | kShift, std::nullopt},
        {"Ctrl+Super+Q", 12, kCtrl | kSuper, conflict("Ctrl+Super+Q", "блокировка экрана")},
        {"Ctrl+Shift+Super+Q free", 12, kCtrl | kSuper | kShift, std::nullopt},
        {"Ctrl+Alt+Super+Space free", 49, kCtrl | kSuper | kAlt, std::nullopt},
        {"Ctrl+Alt+Space", 49, kCtrl | kAlt, conflict("Ctrl+Alt+Пробел", "поиск файлов")},
        {"Ctrl+Shift+Alt+Space free", 49, kCtrl | kAlt | kShift, std::nullopt},
        {"Ctrl+Alt+C free", 8, kCtrl | kAlt, std::nullopt},
        {"Super+Space", 49, kSuper, conflict("Super+Пробел", "смена раскладки")},
        {"Super+Alt+Space free", 49, kSuper | kAlt, std::nullopt},
        {"Super+Shift+Space free", 49, kSuper | kShift, std::nullopt},
        {"Alt+Space free", 49, kAlt, std::nullopt},
        {"Fn+A is a single key", 0, kFn, singleKey},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hotkeyRejectionMessage(c.code, c.flags), c.message) << c.name;
}

TEST(HotkeyKeys, ModifierOnlyTableAndExtraModifier)
{
    EXPECT_EQ(modifierFlags(54), kCtrl);
    EXPECT_EQ(modifierFlags(55), kCtrl);
    EXPECT_EQ(modifierFlags(56), kShift);
    // 57 sits between modifier codes but has no flag of its own, so a plain range test over 54 to
    // 63 would be wrong.
    EXPECT_EQ(modifierFlags(57), std::nullopt);
    EXPECT_EQ(modifierFlags(58), kAlt);
    EXPECT_EQ(modifierFlags(59), kSuper);
    EXPECT_EQ(modifierFlags(60), kShift);
    EXPECT_EQ(modifierFlags(61), kAlt);
    EXPECT_EQ(modifierFlags(62), kSuper);
    EXPECT_EQ(modifierFlags(63), kFn);
    EXPECT_EQ(modifierFlags(96), std::nullopt);
    // Alt is the extra modifier unless the flags already contain it; then it is Super.
    EXPECT_EQ(extraModifier(kAlt), kSuper);
    EXPECT_EQ(extraModifier(kAlt | kCtrl), kSuper);
    EXPECT_EQ(extraModifier(kCtrl), kAlt);
    EXPECT_EQ(extraModifier(0), kAlt);
}

TEST(HotkeyKeys, RecordingModeRawValues)
{
    // These strings are the stored form. Changing one makes values saved earlier unknown, and
    // unknown values read as holdToTalk.
    EXPECT_EQ(rawValue(RecordingMode::holdToTalk), QStringLiteral("Удержание"));
    EXPECT_EQ(rawValue(RecordingMode::toggle), QStringLiteral("Нажатие"));
    EXPECT_EQ(recordingModeFromRaw(QStringLiteral("Нажатие")), RecordingMode::toggle);
    EXPECT_EQ(recordingModeFromRaw(QStringLiteral("toggle")), RecordingMode::holdToTalk);
    EXPECT_EQ(recordingModeFromRaw(std::nullopt), RecordingMode::holdToTalk);
    TypedSettings settings;
    EXPECT_EQ(readRecordingMode(settings), RecordingMode::holdToTalk);
    settings.setValue(kRecordingModeKey, QStringLiteral("Нажатие"));
    EXPECT_EQ(readRecordingMode(settings), RecordingMode::toggle);
    // Replaces a valid string with a number: a value of the wrong type gives the default, not the
    // mode read before.
    settings.setValue(kRecordingModeKey, 1);
    EXPECT_EQ(readRecordingMode(settings), RecordingMode::holdToTalk);
}

TEST(HotkeyKeys, StoredHotkeyReadingRule)
{
    // An invalid QVariant stands for a key missing from the store.
    const QVariant absent;
    struct Case {
        const char *name;
        QVariant code;
        QVariant modifiers;
        Hotkey expected;
    };
    // {54, 0x100000}, the right Ctrl, is the fallback for the whole pair: bad modifiers discard a
    // valid code 96 too. A modifier key needs no stored flags and ignores wrong ones, so 55 with
    // 0x20000 reads as 0x100000. Code 70000 must be refused before narrowing, since 16 bits would
    // turn it into 4464.
    const Case cases[] = {
        {"empty store", absent, absent, {54, 0x100000}},
        {"modifier key takes its own flag", QVariant::fromValue<qint64>(55), QVariant::fromValue<qint64>(0x20000), {55, 0x100000}},
        {"shift key", QVariant::fromValue<qint64>(60), absent, {60, 0x20000}},
        {"fn key", QVariant::fromValue<qint64>(63), absent, {63, 0x800000}},
        {"caps lock needs modifiers", QVariant::fromValue<qint64>(57), absent, {54, 0x100000}},
        {"caps lock with modifiers", QVariant::fromValue<qint64>(57), QVariant::fromValue<qint64>(0x80000), {57, 0x80000}},
        {"key 0 without modifiers", QVariant::fromValue<qint64>(0), absent, {54, 0x100000}},
        {"chord", QVariant::fromValue<qint64>(96), QVariant::fromValue<qint64>(0), {96, 0}},
        {"extra bits kept", QVariant::fromValue<qint64>(96), QVariant::fromValue<quint64>(0x880000), {96, 0x880000}},
        {"code as string", QStringLiteral("96"), QVariant::fromValue<qint64>(0), {54, 0x100000}},
        {"code as double", 96.0, QVariant::fromValue<qint64>(0), {54, 0x100000}},
        {"modifiers as string", QVariant::fromValue<qint64>(96), QStringLiteral("0"), {54, 0x100000}},
        {"negative modifiers", QVariant::fromValue<qint64>(96), QVariant::fromValue<qint64>(-1), {54, 0x100000}},
        {"code out of range", QVariant::fromValue<qint64>(70000), QVariant::fromValue<qint64>(0), {54, 0x100000}},
        {"negative code", QVariant::fromValue<qint64>(-1), QVariant::fromValue<qint64>(0), {54, 0x100000}},
    };
    for (const Case &c : cases) {
        const Hotkey h = hotkeyFromStored(c.code, c.modifiers);
        // The halves are compared separately, so a failure shows which one is wrong.
        EXPECT_EQ(h.keyCode, c.expected.keyCode) << c.name;
        EXPECT_EQ(h.modifiers, c.expected.modifiers) << c.name;
    }
}

TEST(HotkeyKeys, WrittenHotkeyReadsBackThroughTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        // The inner scope destroys the writer before the same path is opened again, so the values
        // below come from the second object's own load.
        TypedSettings settings(path);
        writeHotkey(settings, {96, 0x880000});
    }
    TypedSettings reopened(path);
    // 0x880000 includes a bit beyond the four shown modifiers, which must survive storage
    // unchanged.
    EXPECT_EQ(readHotkey(reopened), (Hotkey{96, 0x880000}));
    // The number must come back as an integer: the reading rule refuses a code held as a double,
    // so 96.0 would turn the saved hotkey into the fallback.
    EXPECT_EQ(reopened.value(kHotkeyKeyCodeKey).typeId(), QMetaType::LongLong);
}
