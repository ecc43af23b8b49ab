#pragma once
// @brief Makes the QML module Vesko.Controls importable in an engine. Call it once per
// engine before loading QML that imports the kit (the module is linked statically).
//
// The kit, for views (`import Vesko.Controls`); each file's head says more:
//   Theme                 colours (accentGreen, cardBackground, ...), titleFont, dark, reduceMotion
//   SymbolIcon            one of our symbols (symbols/<name>.svg) in a colour
//   BouncingSymbol        a symbol that bounces once per count step (press and hover effects)
//   SymbolEffect          counts rising edges of a pressed or hovered flag, still under reduce motion
//   FocusRing             the 2 px keyboard-focus ring around a control's shape
//   SymbolButton          bare symbol or text button (0.75 while pressed)
//   PillButton            capsule, 44 px: prominent (green), accent (tinted) or neutral
//   IconButton            40 px circle around a symbol
//   ToolbarIconButton     36 px rounded square, visible on hover, or always when accent
//   PopoverRow            40 px row of a popover or menu; sets menuRowHovered for its label
//   ActionButton          the ordinary action button: primary, destructive or plain
//   MenuLabel, MenuIcon   a menu row's icon and title; the icon animates on hover
//   SectionView           shows one section at a time with the section transition
//   ConfirmationSheet     the one confirmation dialog: "Отмена" or the action, which runs once
//   Sheet                 a modal card: Escape closes it, the focus goes to its first field
//   InputField, InputArea the one-line field and the multi-line editor, boxed or bare
//   ToggleSwitch          the switch: shows the owner's value, a flip asks the owner
//   HoverTip              the tooltip: a dark rounded line over the control after 0.6 s
//   PopoverMenu           a menu of PopoverMenuItem rows and MenuDivider lines
//   Spinner, ProgressTrack the busy ring and the progress capsule
//   FocusReveal           scrolls a flickable so the control with the keyboard focus shows
//   ReadingOrder          puts a list's rows in screen order for screen readers
//   FocusCue              whether the keyboard or the pointer moved last
// Return and Enter press a focused button as Space does (ButtonReturnKeys, installed with the
// module).
// Every control's hover and focus looks can be forced through `hoverShown`, `focusShown` and
// `down` (the gallery does); callers normally leave them alone.

class QQmlEngine;

namespace vesko::controls {

void registerQmlModule(QQmlEngine &engine);

} // namespace vesko::controls
