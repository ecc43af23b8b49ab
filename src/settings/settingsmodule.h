#pragma once
// @brief Makes the QML module Vesko.Settings (and the kit it draws with) importable in an
// engine. Call it once per engine before loading QML that imports it.
//
// The settings kit, for panes (`import Vesko.Settings`):
//   SettingsGroup            titled card holding rows; adds no separators itself
//   SettingsRow              label (title, detail) and one control in SettingsRowLayout
//   SettingsDivider          hairline between rows, inset like the rows' text
//   SettingsNote             explanatory or error note (`error` draws it in destructiveInk)
//   SettingsValueRow         read-only value
//   SettingsToggleRow        switch row; writes only through `toggled(on)`
//   SettingsPicker           popup button with a searchable list; "Не выбрано"-style fallback
//   SettingsNavigationButton an entry of the settings section list
//   DocumentsGroup, TextLink "Обработка и документы" and its links
// Actions inside panes use the kit's ActionButton (Vesko.Controls).

class QQmlEngine;

namespace vesko::settings {

void registerQmlModule(QQmlEngine &engine);

} // namespace vesko::settings
