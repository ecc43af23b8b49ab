#pragma once
// @brief The trash without its window: the trashed notes of the transcript manager and the
// trashed conversations, the banner's counts, the kind switch ("VeskoMac.trashKind"), the
// rows of the chosen kind, restoring, deleting for ever after a confirmation, emptying, and
// the notices (2 s, 3 s when failed; a cancellation shows nothing).
//
// A confirmation acts only on what is still in the trash when the user confirms: a note
// restored on another device meanwhile is not erased. Emptying deletes the items counted when
// its confirmation was shown, one by one, and stops at the first note that fails.
//
// @note Main thread only.

#include "notetexts.h"

#include <controls/soundeffect.h>
#include <history/transcriptmanager.h>

#include "clockfwd.h"
#include "listmodel.h"

#include <QObject>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesko {
class TypedSettings;
}

namespace vesko::notes {

/// What the trash needs of the conversations model.
class ConversationTrash : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Latest trashed first.
    virtual const QList<ConversationRecord> &archivedRecords() const = 0;
    /// Takes the record out of the trash; does nothing when it cannot.
    virtual void restoreRecord(const QString &id) = 0;
    virtual QCoro::Task<> deleteForever(QString id) = 0;
Q_SIGNALS:
    void archivedRecordsChanged();
};

/// The rows of one kind of the trash.
class TrashRowsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the trash")
public:
    enum Role {
        itemIDRole = Qt::UserRole + 1, ///< the note's or conversation's id
        symbolRole,                    ///< the kind's symbol
        titleRole,                     ///< its text or title, "Без текста" for none
        linesRole,                     ///< how many lines the title takes at most
        metaRole,                      ///< when it was made
        timeLeftRole,                  ///< how long until it is deleted for ever
        warningRole,                   ///< the countdown ring warns
        daysRole,                      ///< whole days left
        hourglassRole,                 ///< the ring shows the hourglass
        fractionRole,                  ///< the ring's filled part, 0...1
    };
    struct Row {
        QString id;
        QString symbol;
        QString title;
        int lines = 2;
        QString meta;
        QString timeLeft;
        TrashCountdown ring;
        bool operator==(const Row &other) const
        {
            return id == other.id && title == other.title && meta == other.meta && timeLeft == other.timeLeft
                && ring.days == other.ring.days && ring.warning == other.ring.warning && ring.fraction == other.ring.fraction;
        }
    };
    using ListModel::ListModel;
    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    /// Removes, moves, inserts and updates rows; items keep their service order.
    void setRows(std::vector<Row> rows) { updateRows(m_rows, std::move(rows), &Row::id); }
    const std::vector<Row> &rows() const { return m_rows; }

protected:
    QVariant rowData(int row, int role) const override;

private:
    std::vector<Row> m_rows;
};

struct TrashOptions {
    TranscriptManager *manager = nullptr;
    ConversationTrash *conversations = nullptr;
    controls::SoundEffectPlayer *sounds = nullptr;
    Clock *clock = &systemClock();
    TypedSettings *defaults = nullptr;
    QTimeZone zone = QTimeZone::systemTimeZone();
};

class TrashModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(TrashRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(int soonCount READ soonCount NOTIFY changed)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString notesLabel READ notesLabel NOTIFY changed)
    Q_PROPERTY(QString conversationsLabel READ conversationsLabel NOTIFY changed)
    Q_PROPERTY(QString kindEmptyTitle READ kindEmptyTitle NOTIFY changed)
    Q_PROPERTY(QString kindEmptyDetail READ kindEmptyDetail NOTIFY changed)
    Q_PROPERTY(QString kindEmptyAction READ kindEmptyAction NOTIFY changed)
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY confirmationChanged)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeFailed READ noticeFailed NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeSymbol READ noticeSymbol NOTIFY noticeChanged)
public:
    static inline const QString notesKind = QStringLiteral("Заметки");
    static inline const QString conversationsKind = QStringLiteral("Разговоры");
    static constexpr float soundVolume = 0.6f;

    explicit TrashModel(TrashOptions options, QObject *parent = nullptr);
    ~TrashModel() override;

    TrashRowsModel *rows() { return &m_rows; }
    int total() const;
    int soonCount() const;
    QString bannerTitle() const { return trashBannerTitle(total()); }
    QString pillText() const { return trashPillText(soonCount()); }
    QString kind() const;
    void setKind(const QString &kind);
    QString notesLabel() const;
    QString conversationsLabel() const;
    QString kindEmptyTitle() const;
    QString kindEmptyDetail() const;
    QString kindEmptyAction() const;
    QString confirmation() const { return m_confirmation; }
    QString confirmationTitle() const;
    QString confirmationMessage() const;
    QString noticeMessage() const { return m_notice ? m_notice->message : QString(); }
    bool noticeFailed() const { return m_notice && m_notice->failed; }
    QString noticeSymbol() const;
    int detachedTasks() const { return *m_detached; }

    /// Re-reads the lists and the time; the view calls it when it is shown.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void restore(const QString &id);
    /// Opens the delete-for-ever confirmation of one item.
    Q_INVOKABLE void askToDelete(const QString &id);
    /// Opens the empty-trash confirmation over what the trash holds now.
    Q_INVOKABLE void askToEmpty();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancelConfirmation();

Q_SIGNALS:
    void changed();
    void confirmationChanged();
    void noticeChanged();

private:
    struct Notice {
        QUuid id;
        QString message;
        bool failed = false;
    };
    void show(const QString &message, bool failed);
    bool noteInTrash(const QString &id) const;
    bool conversationInTrash(const QString &id) const;
    const QList<ConversationRecord> &archivedRecords() const;
    template<typename F>
    void spawn(F work);

    TranscriptManager &m_manager;
    ConversationTrash *m_conversations;
    controls::SoundEffectPlayer *m_sounds;
    Clock &m_clock;
    TypedSettings *m_defaults;
    QTimeZone m_zone;
    TrashRowsModel m_rows;
    QString m_kindFallback = notesKind;

    QString m_confirmation; // "note", "conversation", "empty" or empty
    QString m_confirmingID;
    int m_confirmingTotal = 0;
    QStringList m_emptyNotes;
    QStringList m_emptyConversations;
    std::optional<Notice> m_notice;
    ClockTimerId m_noticeTimer = 0;
    std::shared_ptr<int> m_detached = std::make_shared<int>(0);
};

/// The sidebar's trash counter: the trashed notes and conversations, empty when none.
class TrashCountModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    TrashCountModel(TranscriptManager &manager, ConversationTrash *conversations, QObject *parent = nullptr);
    QString text() const;
Q_SIGNALS:
    void changed();

private:
    TranscriptManager &m_manager;
    ConversationTrash *m_conversations;
};

} // namespace vesko::notes
