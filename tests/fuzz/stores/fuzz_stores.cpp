// The files the keyboard application shares: the bridge state (first byte even) and the
// keyboard's dictionary of one account (first byte odd), read as the stores read them.
#include "fuzzentry.h"

#include <shared/bridgestore.h>
#include <shared/keyboarddictionarystore.h>
#include <support/typedsettings.h>

#include <QDir>

namespace vesko::fuzz {

int stores(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray file = input.mid(1);
    if (quint8(input[0]) % 2 == 0) {
        // Undecodable or foreign-version states read as none.
        (void)SharedBridgeStore::decode(file);
        return 0;
    }
    static TypedSettings defaults;
    const QString root = scratchPath(QStringLiteral("KeyboardDictionary-v1"));
    QDir().mkpath(root);
    const QString owner = QStringLiteral("5b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const SharedKeyboardDictionaryStore store(root, false, defaults);
    writeScratch(QStringLiteral("KeyboardDictionary-v1/") + owner + QStringLiteral(".json"), file);
    try {
        (void)store.loadSnapshot(owner);
    } catch (const SharedDictionaryError &) {
    } catch (const SharedFileError &) {
    } catch (const coding::DecodeError &) {
    }
    return 0;
}

} // namespace vesko::fuzz
