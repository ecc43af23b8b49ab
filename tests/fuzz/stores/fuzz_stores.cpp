// The file the keyboard application shares: the keyboard's dictionary of one account, read as
// the store reads it. (The first byte is the corpus's old kind tag: its files keep it.)
#include "fuzzentry.h"

#include <shared/keyboarddictionarystore.h>
#include <shared/recordcoding.h>
#include <support/typedsettings.h>

#include <QDir>

namespace vesko::fuzz {

int stores(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray file = input.mid(1);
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
