#pragma once
// @brief An account's recognition mode kept with its session, so that a device-only account
// stays device-only whatever happened to the settings file.
//
// The mode lives in the settings ("Vesko.localRecognition.v1.<account>"), where the request
// guard reads it, and a copy lives in the keyring item beside the session
// ("recognition-mode.<account>"). Before anything of the account is sent, keepRecognitionMode()
// puts the settings' mode into the keyring, or brings the keyring's back into the settings; a
// session restored with neither keeps the account's dictation on this computer until the
// person chooses (an unknown mode never uploads). A fresh sign-in without either starts with
// the default. Every later write of the mode goes to the keyring as well
// (keepRecognitionModeInKeyring).
//
//   const auto kept = account::keepRecognitionMode(accountID, defaults, &keyring, /*restored=*/true);
//   if (kept == account::RecognitionModeSource::unknown) ...   // told to the person

#include <QString>

#include <optional>

namespace vesko {
class SessionStorage;
class TypedSettings;
} // namespace vesko

namespace vesko::account {

/// "recognition-mode." + the account in lower case.
QString recognitionModeItem(const QString &account);

enum class RecognitionModeSource {
    settings, ///< the settings held it (the keyring follows them)
    keyring,  ///< only the keyring held it: written back into the settings
    fresh,    ///< a new sign-in without one: the feature state's default, kept once written
    unknown,  ///< a restored session without one: device-only until the person chooses
};

/// The mode an unknown one becomes: recognition on this computer.
inline constexpr const char *unknownRecognitionMode = "onDevice";

RecognitionModeSource keepRecognitionMode(const QString &account, TypedSettings &defaults, SessionStorage *keyring,
                                          bool restoredSession);

/// The settings' mode of `account` as the keyring should hold it; the keyring item follows.
void keepRecognitionModeInKeyring(const QString &account, const QString &value, SessionStorage *keyring);

/// The account a settings key of the recognition mode names; none for another key.
std::optional<QString> recognitionModeAccount(const QString &settingsKey);

} // namespace vesko::account
