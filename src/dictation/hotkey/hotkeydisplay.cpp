/*
 * Turns stored key codes and flag words into user-facing Russian text and judges whether a
 * combination may become the hotkey. Fixed tables hold the labels and the chords already in use;
 * hotkeyRejectionMessage() first refuses keys by code, then keys without a strong modifier, then
 * looks the chord up in the table for its exact modifiers. A hit is worded through
 * hotkeyDisplayString() and hotkeyConflictMessage(), so the refusal names the key as it is shown
 * elsewhere.
 */
#include "hotkeydisplay.h"

#include "hotkeykeys.h"

#include <QStringList>

#include <array>
#include <utility>

namespace vesko::hotkey {

namespace {

struct Label {
    std::uint16_t code;
    const char *text;
};

// US key-cap labels by key code; the keys with Linux names differ from the original caps.
constexpr Label kLabels[] = {
    {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"},
    {8, "C"}, {9, "V"}, {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"},
    {17, "T"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="},
    {25, "9"}, {26, "7"}, {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"},
    {33, "["}, {34, "I"}, {35, "P"}, {36, "Enter"}, {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"},
    {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"}, {46, "M"}, {47, "."}, {48, "Tab"},
    {49, "Пробел"}, {50, "`"}, {51, "Backspace"}, {53, "Esc"},
    {64, "F17"}, {79, "F18"}, {80, "F19"}, {90, "F20"}, {96, "F5"}, {97, "F6"}, {98, "F7"},
    {99, "F3"}, {100, "F8"}, {101, "F9"}, {103, "F11"}, {105, "F13"}, {106, "F16"},
    {107, "F14"}, {109, "F10"}, {111, "F12"}, {113, "F15"}, {118, "F4"}, {120, "F2"},
    {122, "F1"}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
};

// Searched before kLabels by hotkeyDisplayString(), so these keys appear by name alone, without
// their own flag in front. Code 57 is in neither table and reads "Key57".
constexpr Label kModifierKeyNames[] = {
    {54, "Правый Ctrl"}, {55, "Левый Ctrl"}, {56, "Левый Shift"}, {58, "Левый Alt"},
    {59, "Левый Super"}, {60, "Правый Shift"}, {61, "Правый Alt"}, {62, "Правый Super"},
    {63, "Fn"},
};

// In order from F1 to F20. The codes are neither contiguous nor ascending, so a range test could
// not replace the lookup.
constexpr std::array<std::uint16_t, 20> kFunctionKeys = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                                         103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

struct Conflict {
    std::uint16_t code;
    const char *takenBy;
};

// Chords in use, by the exact modifiers among Shift, Control, Option and Command.
constexpr Conflict kCtrlConflicts[] = {
    {8, "копировать"}, {9, "вставить"}, {7, "вырезать"}, {6, "отменить"}, {0, "выделить всё"},
    {12, "выйти из приложения"}, {13, "закрыть окно"}, {1, "сохранить"}, {45, "создать"},
    {17, "новая вкладка"}, {31, "открыть"}, {35, "печать"}, {3, "найти"},
    {4, "скрыть приложение"}, {46, "свернуть окно"}, {49, "поиск"}, {50, "переключить окна"},
    {43, "настройки приложения"},
};
// Kept apart from kCtrlConflicts because the same key means different things with Shift: code 6 is
// undo with Ctrl and redo with Ctrl+Shift.
constexpr Conflict kCtrlShiftConflicts[] = {
    {6, "повторить"}, {20, "снимок экрана"}, {21, "снимок экрана"}, {23, "снимок экрана"},
    {9, "вставка из кэша Vesko"},
};
constexpr Conflict kCommandControlConflicts[] = {
    {12, "блокировка экрана"}, {3, "полный экран"}, {49, "эмодзи и символы"},
};

// Returns a pointer to a string literal, which stays valid for the whole run, or nullptr when the
// chord is not in the table.
template<std::size_t N>
const char *find(const Conflict (&table)[N], std::uint16_t code)
{
    for (const auto &c : table)
        if (c.code == code)
            return c.takenBy;
    return nullptr;
}

} // namespace

bool isFunctionKey(std::uint16_t keyCode)
{
    for (auto code : kFunctionKeys)
        if (code == keyCode)
            return true;
    return false;
}

QString keyLabel(std::uint16_t keyCode)
{
    // The labels include Cyrillic and arrows, so they must be read as UTF-8, not Latin-1.
    for (const auto &label : kLabels)
        if (label.code == keyCode)
            return QString::fromUtf8(label.text);
    return QStringLiteral("Key%1").arg(keyCode);
}

// Bits other than the four tested, such as kFn, leave no trace in the text. Code 2 with 0x180000
// gives "Ctrl+Alt+D".
QString hotkeyDisplayString(std::uint16_t keyCode, std::uint64_t modifiers)
{
    for (const auto &name : kModifierKeyNames)
        if (name.code == keyCode)
            return QString::fromUtf8(name.text);
    QStringList parts;
    if (modifiers & kCtrl)
        parts << QStringLiteral("Ctrl");
    if (modifiers & kShift)
        parts << QStringLiteral("Shift");
    if (modifiers & kAlt)
        parts << QStringLiteral("Alt");
    if (modifiers & kSuper)
        parts << QStringLiteral("Super");
    parts << keyLabel(keyCode);
    return parts.join(QLatin1Char('+'));
}

QString hotkeyConflictMessage(const QString &displayText, const QString &takenBy)
{
    return displayText + QStringLiteral(" уже занято: ") + takenBy + QStringLiteral(". Выбери другое сочетание.");
}

std::optional<QString> hotkeyRejectionMessage(std::uint16_t keyCode, std::uint64_t flags)
{
    // These keys are refused whatever modifiers come with them, which is why the switch runs
    // before the flags are read.
    switch (keyCode) {
    case 36:
    case 76:
        return QStringLiteral("Enter нужен для отправки и новых строк. Выбери другое сочетание.");
    case 48:
        return QStringLiteral("Tab нужен для переключения полей и приложений. Выбери другое сочетание.");
    case 51:
    case 117:
        return QStringLiteral("Delete нужен для правки текста. Выбери другое сочетание.");
    default:
        break;
    }
    const bool shift = flags & kShift;
    // The local names follow the stored flag space: control is the Super key and command is the
    // Ctrl key of the displayed text.
    const bool control = flags & kSuper;
    const bool option = flags & kAlt;
    const bool command = flags & kCtrl;
    // Shift alone does not count as a modifier here, since Shift with a letter is ordinary typing.
    // F5 and Shift+F5 pass, while D and Shift+D are refused.
    if (!control && !option && !command && !isFunctionKey(keyCode)) {
        if (keyCode == 49)
            return QStringLiteral("Пробел нужен для набора текста. Добавь Alt или выбери отдельную клавишу, "
                                  "например правый Ctrl.");
        return QStringLiteral("Одна клавиша ") + (shift ? QStringLiteral("с Shift ") : QString())
            + QStringLiteral("будет срабатывать при наборе текста. Добавь Ctrl, Alt или Super или выбери "
                             "отдельную клавишу, например правый Ctrl или F5.");
    }
    const char *takenBy = nullptr;
    // Each branch stands for one exact modifier set, so an extra modifier frees a chord: Ctrl+C is
    // taken, Ctrl+Alt+C is not. Right Ctrl with its own flag also arrives here and passes, as code
    // 54 is in no table.
    if (command) {
        if (control) {
            if (!shift && !option)
                takenBy = find(kCommandControlConflicts, keyCode);
        } else if (option) {
            if (keyCode == 49 && !shift)
                takenBy = "поиск файлов";
        } else if (shift) {
            takenBy = find(kCtrlShiftConflicts, keyCode);
        } else {
            takenBy = find(kCtrlConflicts, keyCode);
        }
    } else if (keyCode == 49 && control && !shift && !option) {
        takenBy = "смена раскладки";
    }
    if (!takenBy)
        return std::nullopt;
    // Code 21 with 0x120000 finds the screenshot entry and yields "Ctrl+Shift+4 уже занято: снимок
    // экрана. Выбери другое сочетание."
    return hotkeyConflictMessage(hotkeyDisplayString(keyCode, flags), QString::fromUtf8(takenBy));
}

} // namespace vesko::hotkey
