// The files of the conversation library. The first byte picks what the rest is: 0 a
// "conversation.json" record (and the search marks of its turns), 1 a "directory.json", 2 every JSON file of one conversation and
// its owner read through the library, 3 a recorder's chunk file assembled into a track (and its
// samples cut into the final pass's pieces), 4 a
// file handed to the import (and 5, which once was the speaker model pack's files).
#include "fuzzentry.h"

#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationerror.h>
#include <conversations/records/conversationhighlight.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/records/conversationsearch.h>
#include <conversations/records/textrules.h>
#include <support/filestoreerror.h>
#include <support/filetree.h>
#include <support/jsoncoding.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>

#include <cstdlib>
#include <exception>

namespace vesko::fuzz {

namespace {

// The kept folded texts answer a search as the record itself does, for queries cut from its
// own texts; the folding table agrees with ICU's on them.
void searchAgrees(const ConversationRecord &record)
{
    QStringList queries{record.title, record.title.left(3), record.title.mid(1, 4)};
    for (const ConversationTurn &turn : record.turns.mid(0, 4))
        queries << turn.text.mid(2, 5) << record.speakersTitle(turn.speakers).left(4);
    ConversationSearchIndex index;
    for (const QString &query : std::as_const(queries)) {
        if (textrules::folded(query) != textrules::icuFolded(query))
            std::abort();
        const bool expected = record.matches(query);
        // Twice: the second answer may come from what the first learnt.
        for (int pass = 0; pass < 2; ++pass) {
            if (index.matches(record, ConversationSearchIndex::needle(query)) != expected)
                std::abort();
        }
    }
}

// The final pass's pieces of a track: stretches in order, apart, inside it, none empty, at
// most 18 s joined.
void piecesHold(const ConversationAudio::Samples &track)
{
    qint64 after = 0;
    for (const QList<ConversationAudio::Piece> &piece : ConversationAudio::speechChunksWithoutPauses(track, 18, 6)) {
        qint64 joined = 0;
        if (piece.isEmpty())
            std::abort();
        for (const ConversationAudio::Piece &stretch : piece) {
            if (stretch.start < after || stretch.end <= stretch.start || stretch.end > qint64(track.size()))
                std::abort();
            joined += stretch.end - stretch.start;
            after = stretch.end + 1;
        }
        if (joined > 18 * 16000)
            std::abort();
        after -= 1; // the next piece may start where this one ends
    }
}

// What the readers are meant to give for a file they cannot use; anything else is a finding.
template<typename Read>
void readConversationFile(Read &&read)
{
    try {
        read();
    } catch (const json::DecodeError &) {
    } catch (const ConversationEncodingError &) {
        // A number the parser took as infinite (1e400) decodes but cannot be written again.
    } catch (const ConversationError &) {
    } catch (const FileSystemError &) {
    } catch (const FileStoreError &) {
    }
}

/// A fresh, empty scratch folder.
QString freshFolder(const QString &name)
{
    const QString folder = scratchPath(name);
    paths::removeTree(folder);
    QDir().mkpath(folder);
    return folder;
}

const QString kOwner = QStringLiteral("5b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kConversation = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");

} // namespace

int conversations(const QByteArray &input)
{
    requireMediaModule();
    if (input.isEmpty())
        return 0;
    const QByteArray file = input.mid(1);
    switch (quint8(input[0]) % 6) {
    case 0:
        readConversationFile([&] { (void)conversationcoding::decodeRecordIdentity(file); });
        readConversationFile([&] {
            const ConversationRecord record = conversationcoding::decodeRecord(conversationcoding::parseFile(file));
            (void)ConversationRecord::coalescedTurns(record.turns);
            // The search marks of the read texts, with the first text as the query, stay
            // inside their text, in order and apart.
            const QString query = record.turns.isEmpty() ? QString() : record.turns.first().text.left(4);
            for (const ConversationTurn &turn : record.turns) {
                qsizetype end = 0;
                for (const HighlightRange &range : highlightedText(turn.text, query)) {
                    if (range.start < end || range.length < 1 || range.start + range.length > turn.text.size())
                        std::abort();
                    end = range.start + range.length;
                }
            }
            searchAgrees(record);
            // What was read is written and read back whole.
            const QByteArray again = conversationcoding::fileBytes(conversationcoding::encode(record));
            (void)conversationcoding::decodeRecord(conversationcoding::parseFile(again));
        });
        break;
    case 1:
        readConversationFile([&] {
            const ConversationDirectory directory = conversationcoding::decodeDirectory(conversationcoding::parseFile(file));
            (void)conversationcoding::fileBytes(conversationcoding::encode(directory));
        });
        break;
    case 2: {
        const QString root = freshFolder(QStringLiteral("Conversations"));
        const QString folder = root + QLatin1Char('/') + kOwner + QLatin1Char('/') + kConversation;
        QDir().mkpath(folder);
        for (const char *name : {"conversation.json", "audio-retention-start.json", "audio.wav"})
            writeScratch(QStringLiteral("Conversations/") + kOwner + QLatin1Char('/') + kConversation + QLatin1Char('/') + QLatin1String(name), file);
        for (const char *name : {"directory.json", "sync.json"})
            writeScratch(QStringLiteral("Conversations/") + kOwner + QLatin1Char('/') + QLatin1String(name), file);
        ConversationLibrary library(root);
        readConversationFile([&] { finish(library.loadAll(kOwner)); });
        readConversationFile([&] { finish(library.loadDirectory(kOwner)); });
        readConversationFile([&] { finish(library.loadSyncState(kOwner)); });
        readConversationFile([&] { finish(library.audioInventory(kOwner)); });
        break;
    }
    case 3: {
        const QString folder = freshFolder(QStringLiteral("chunks"));
        writeScratch(QStringLiteral("chunks/chunk-0000.caf"), file);
        readConversationFile([&] { piecesHold(ConversationAudio::readMonoSamples(folder + QStringLiteral("/chunk-0000.caf")).first); });
        readConversationFile([&] {
            const QString track = ConversationAudio::assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"));
            (void)ConversationAudio::loadMono16k(track);
        });
        break;
    }
    default: {
        const QString source = writeScratch(QStringLiteral("import.bin"), file);
        const QString folder = freshFolder(QStringLiteral("import"));
        readConversationFile([&] { finish(ConversationAudio::importAudio(source, folder)); });
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz
