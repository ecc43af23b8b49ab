#pragma once
// The signed-in account's conversations as the library's files hold them, read without the
// library: its load marks an unfinished recording as interrupted, which would end the running one.

#include "dictationdesktop.h"

#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationlibrary.h>

#include <QDir>
#include <QFile>
#include <QList>

namespace vesko::e2e {

inline QList<ConversationRecord> storedConversations()
{
    QList<ConversationRecord> records;
    const QDir root(ConversationLibrary::defaultRoot());
    QDir owner;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.compare(DictationDesktop::owner(), Qt::CaseInsensitive) == 0)
            owner.setPath(root.filePath(name));
    if (owner.path() == u".")
        return records;
    for (const QString &name : owner.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(owner.filePath(name) + QStringLiteral("/conversation.json"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        try {
            records.append(conversationcoding::decodeRecordFile(file.readAll()));
        } catch (const std::exception &) {
            // replaced meanwhile: read again on the next look
        }
    }
    return records;
}

} // namespace vesko::e2e
