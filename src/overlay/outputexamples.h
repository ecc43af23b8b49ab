#pragma once
// @brief Texts of the post-dictation panel: style and language titles, the examples shown
// on hover, the inserted label with its Russian word forms, the field hints, the processing
// label.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesko::overlay {

/// The option rows of the style menu, in order ("none" first).
QStringList momentStyleOptions();
/// A style of the menu other than "none": a restyling, which the styles tip is about.
bool isMomentStyle(const QString &style);
/// The style an account's stored options start with: one the menu does not offer reads as
/// "none", and so does any style beside a translation language (the two never hold together;
/// the language wins).
QString keptMomentStyle(const QString &style, const QString &language);
/// "Оригинал", "Эмоджи", ...; "Оригинал" for an unknown style.
QString momentStyleTitle(const QString &style);
/// "Без перевода" for the empty string or an unknown id.
QString momentLanguageTitle(const QString &language);
/// The example for an option id ("none", a style, "lang:<id>"): caption and text.
std::optional<std::pair<QString, QString>> outputExample(const QString &optionID);
/// Words split at whitespace and line breaks, empty pieces dropped.
int momentWordCount(const QString &text);
/// "Текст вставлен" or "Вставлено · 3 слова".
QString insertedLabel(const QString &text);
/// The hint above the collapsed bar for a delivery failure's reason code. `xWindowsOnly`: the
/// paste-again chord reaches only the X windows of this session (a Wayland one).
QString fieldHint(const QString &reason, bool pasteShortcutEnabled, bool xWindowsOnly = false);
/// The desktop entry of the browser a reason "browser-no-tree:<entry>" names; none for any
/// other reason.
std::optional<QString> browserOfReason(const QString &reason);
/// The name a desktop entry gives its program, else the entry's id.
QString applicationNameOf(const QString &entry);
/// "Стилизуем…", "Переводим…" or "Обрабатываем…".
QString processingLabel(const QString &style, const QString &language);

} // namespace vesko::overlay
