#pragma once
// @brief Buttons that open a list of choices read as combo boxes. Qt Quick 6.4 reports every
// `T.AbstractButton` as a push button whatever its `Accessible.role` says, so a picker built on
// one (a settings row's choice, the microphone's) was read as a plain button; the role a view
// sets is even replaced once a screen reader starts. A button that declares
// `readonly property bool readsAsComboBox: true` gets an accessible of its own: that role, its
// `Accessible.name` and `Accessible.description` (the current choice), its focus and extent, and
// the press a screen reader sends, handed to its `Accessible.onPressAction`.

namespace vesko::controls {

/// From now on, buttons that declare `readsAsComboBox` are read as combo boxes.
void readComboButtonsAsComboBoxes();

} // namespace vesko::controls
