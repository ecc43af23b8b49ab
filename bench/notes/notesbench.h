/*
 * Connects a transcript manager and a notes workspace to default settings and to inert actions, so
 * that a benchmark can drive both without the application around them. BenchWorkspace owns all
 * four objects and hands their addresses on through the options structs, so it must outlive
 * whatever uses its manager or workspace. Benchmarks publish generated notes through the manager,
 * or give them to a list directly, and compare two readings of resident memory to see what the
 * notes cost.
 */
#pragma once
// What the notes benchmarks share: note actions that do nothing, the workspace over a manager
// of its own, a generated note, and the process's resident memory.

#include "notesworkspacemodel.h"

#include "iso8601.h"
#include "typedsettings.h"

#include <QFile>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vesko::notes::bench {

class NoActions : public NoteActions {
public:
    QCoro::Task<> moveNoteToTrash(SharedTranscriptSnapshot) override { co_return; }
    void copyNoteText(const SharedTranscriptSnapshot &) override {}
    void copyText(const QString &) override {}
    void shareText(const QString &) override {}
    QCoro::Task<> loadMoreNotes() override { co_return; }
    std::optional<QString> audioPath(const QString &) const override { return std::nullopt; }
    bool soundEnabled() const override { return false; }
    double soundVolume() const override { return 0; }
    std::optional<NoteInsertion> insertion(const QString &) const override { return std::nullopt; }
    QCoro::Task<> reprocessNote(SharedTranscriptSnapshot) override { co_return; }
};

/// The notes workspace over a transcript manager that syncs nothing; `zone` fixes day groups.
struct BenchWorkspace {
    explicit BenchWorkspace(std::optional<QTimeZone> zone = std::nullopt)
        : manager(managerOptions(defaults, zone))
        , workspace(workspaceOptions(manager, actions, defaults, zone))
    {
    }

    // The order of these members matters: they are built from top to bottom, and the manager and
    // the workspace receive pointers to members above them. Destruction runs the other way, so the
    // workspace goes before anything it points to.
    TypedSettings defaults;
    TranscriptManager manager;
    NoActions actions;
    NotesWorkspaceModel workspace;

private:
    static TranscriptManagerOptions managerOptions(TypedSettings &defaults, const std::optional<QTimeZone> &zone)
    {
        TranscriptManagerOptions options;
        options.defaults = &defaults;
        options.automaticallySyncLocalUsage = false;
        // Without a zone the options keep their own default.
        if (zone)
            options.timeZone = *zone;
        return options;
    }
    static NotesWorkspaceOptions workspaceOptions(TranscriptManager &manager, NoActions &actions, TypedSettings &defaults,
                                                  const std::optional<QTimeZone> &zone)
    {
        NotesWorkspaceOptions options;
        options.manager = &manager;
        options.actions = &actions;
        options.defaults = &defaults;
        if (zone)
            options.zone = *zone;
        return options;
    }
};

inline long residentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51200 kB" loses its six-character label and the padding, and the
    // first word left gives 51200. The result is -1 when the file can't be opened or has no such
    // line.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

inline SharedTranscriptSnapshot note(int i, const QDateTime &base)
{
    SharedTranscriptSnapshot s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Each step of i is five minutes further back, so note 12 is an hour older than base. A
    // negative i lies after base, which is how the benchmarks make a newest note.
    s.createdAt = iso8601::formatFractional(base.addSecs(-qint64(i) * 300));
    s.language = QStringLiteral("ru");
    s.mode = QStringLiteral("cloud");
    s.status = QStringLiteral("ready");
    // Both fields share one string buffer until one of them is edited.
    s.rawText = s.cleanText = QStringLiteral("Заметка номер %1: несколько предложений продиктованного текста, как обычно бывает").arg(i);
    s.source = QStringLiteral("macos_app");
    s.wordCount = 11;
    return s;
}

} // namespace vesko::notes::bench
