#pragma once
// @brief Display text of a hotkey and the recorder's refusal rules, in Linux key names.
//
// The key space is the stored one (see hotkeykeys.h). Modifier names follow the Linux mapping
// (Command → Ctrl, Shift, Option → Alt, Control → Super, in that order) and are joined with
// "+": key code 49 with Command and Option reads "Ctrl+Alt+Пробел"; the default hotkey reads
// "Правый Ctrl".
//
// @note Pure functions, usable from any thread.

#include <QString>

#include <cstdint>
#include <optional>

namespace vesko::hotkey {

/// The label of one key (no modifiers): "F5", "Пробел", "Key57" for a key without a label.
QString keyLabel(std::uint16_t keyCode);
QString hotkeyDisplayString(std::uint16_t keyCode, std::uint64_t modifiers);

/// The display text, then " уже занято: ", the taken-by words and ". Выбери другое сочетание.".
QString hotkeyConflictMessage(const QString &displayText, const QString &takenBy);
/// Why a key cannot be the hotkey, or nothing when it may be used.
std::optional<QString> hotkeyRejectionMessage(std::uint16_t keyCode, std::uint64_t flags);

/// F1 to F20: the keys allowed without Ctrl, Alt or Super.
bool isFunctionKey(std::uint16_t keyCode);

} // namespace vesko::hotkey
