/*
 * Reconciles an account's recognition mode between the settings and the keyring.
 * keepRecognitionMode() asks the settings first, then the keyring item, and goes by
 * restoredSession when neither has a mode. The helpers around it turn an account into its item
 * name, a settings key back into its account, and copy a mode into the keyring.
 */
#include "recognitionmode.h"

#include <service/sessionstorage.h>
#include <shared/deviceonlypolicy.h>
#include <support/logging.h>
#include <support/typedsettings.h>

VESKO_LOGGING_CATEGORY(lcRecognitionMode, "Authentication")

namespace vesko::account {

QString recognitionModeItem(const QString &account) { return QStringLiteral("recognition-mode.") + account.toLower(); }

std::optional<QString> recognitionModeAccount(const QString &settingsKey)
{
    const QLatin1String prefix(recognitionPreferencePrefix);
    // The bare prefix names no account. The prefix followed by "A1B2" gives "a1b2", the same lower
    // case that recognitionModeItem() uses.
    if (!settingsKey.startsWith(prefix) || settingsKey.size() == prefix.size())
        return std::nullopt;
    return settingsKey.mid(prefix.size()).toLower();
}

void keepRecognitionModeInKeyring(const QString &account, const QString &value, SessionStorage *keyring)
{
    if (!keyring || account.isEmpty())
        return;
    const QString item = recognitionModeItem(account);
    const QByteArray bytes = value.toUtf8();
    // An absent item differs from the bytes too, so a first mode is stored, while an equal one
    // costs no write.
    if (keyring->retrieve(item) != bytes)
        keyring->store(item, bytes);
}

RecognitionModeSource keepRecognitionMode(const QString &account, TypedSettings &defaults, SessionStorage *keyring,
                                          bool restoredSession)
{
    const QString key = recognitionPreferenceKey(account);
    // The settings win over a differing keyring item, which is overwritten here; nothing is
    // posted, as the mode in force stays the same.
    if (const auto stored = defaults.optionalString(key)) {
        keepRecognitionModeInKeyring(account, *stored, keyring);
        return RecognitionModeSource::settings;
    }
    // Without a keyring to keep it in, the settings are all there is.
    if (!keyring)
        return RecognitionModeSource::fresh;
    const auto kept = keyring->retrieve(recognitionModeItem(account));
    QString value;
    RecognitionModeSource source;
    // An empty item counts as absent and falls through to the restored or fresh case.
    if (kept && !kept->isEmpty()) {
        value = QString::fromUtf8(*kept);
        source = RecognitionModeSource::keyring;
    } else if (restoredSession) {
        value = QLatin1String(unknownRecognitionMode);
        source = RecognitionModeSource::unknown;
    } else {
        // The feature state stores the default (or an earlier version's choice); the keyring
        // follows that write.
        return RecognitionModeSource::fresh;
    }
    qCInfo(lcRecognitionMode).noquote() << "Recognition mode of the account from"
                                        << (source == RecognitionModeSource::keyring ? "the keyring" : "nowhere: device-only until chosen")
                                        << "=" << value;
    defaults.setValue(key, value);
    mirrorRecognitionPreference(value, account);
    keepRecognitionModeInKeyring(account, value, keyring);
    // Posted last, once the settings, the mirror and the keyring have been written, so that a
    // listener reading them finds the new mode.
    DictationPrivacyNotifier::shared()->post();
    return source;
}

} // namespace vesko::account
