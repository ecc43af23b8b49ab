#pragma once
// @brief The controller of a voice edit of selected text: it keeps the selection, the field it
// came from and the dictated instruction, shows the proposed result for review in the panel
// "Голосовая правка", and only on a button press replaces the selection, undoes that, or
// copies the result. The edit is computed here by the voice edit commands; no service is
// asked.
//
// Every action checks that the edit still belongs to the signed-in account: the sign-in
// scope "<user id>:<session generation>:<transcript account revision>" taken when the edit
// opened must still be the host's. dismiss() renews the generation, so that a replacement
// still running drops its outcome. Main thread only.
//
//   editing.begin(selection, VoiceEditing::targetOf(deliveryTarget, inserter), host);
//   ... the dictation of the instruction ...
//   editing.apply(instruction);   // shows the panel (panelVisible)
//
// @note Texts to insert are limited to 24,000 UTF-16 units.

#include "voiceeditcommands.h"

#include "deliverytarget.h"

#include <support/cancellation.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesko {

class TextInserter;

/// The application model as the voice edit sees it.
class VoiceEditingHost {
public:
    virtual ~VoiceEditingHost() = default;
    /// "<user id>:<value of Vesko.sessionGeneration>:<transcript account revision>".
    virtual QString signInScope() = 0;
    /// The text now in the field becomes the last text, and the one the paste-from-cache
    /// command pastes (no rich text, literal).
    virtual void replaceLastTranscript(const QString &text) = 0;
    virtual void copyToClipboard(const QString &text) = 0;
};

/// The field whose selection the edit replaces.
class VoiceEditTarget {
public:
    virtual ~VoiceEditTarget() = default;
    /// True when the text replaced the selection and the field confirmed it; `stillWanted`
    /// is asked before anything is pasted.
    virtual QCoro::Task<bool> replace(QString text, std::function<bool()> stillWanted, CancellationToken cancel) = 0;
};

class VoiceEditing : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString result READ result WRITE setResult NOTIFY resultChanged)
    Q_PROPERTY(QString instruction READ instruction NOTIFY instructionChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool applied READ applied NOTIFY appliedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool panelVisible READ panelVisible NOTIFY panelVisibleChanged)
    Q_PROPERTY(QString title READ title NOTIFY appliedChanged)

public:
    static constexpr qsizetype maximumInsertion = 24000;
    static QString tooLongMessage();
    static QString unconfirmedMessage();

    explicit VoiceEditing(QObject *parent = nullptr);
    ~VoiceEditing() override;

    /// The sign-in scope of an account, as hosts build it.
    static QString signInScope(const QString &userID, const QString &sessionGeneration, const QUuid &accountRevision);
    /// A delivery target whose pending insertion is the selection, pasted over through `inserter`.
    static std::shared_ptr<VoiceEditTarget> targetOf(TextDeliveryTarget::Pointer target, TextInserter *inserter);

    /// Opens an edit of `original` (at most 20,000 UTF-16 units) in the host's current scope.
    void begin(const QString &original, std::shared_ptr<VoiceEditTarget> target, std::weak_ptr<VoiceEditingHost> host);
    /// Computes the edit of the dictated instruction and shows the panel.
    Q_INVOKABLE void apply(const QString &instruction);
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void copyResult();
    Q_INVOKABLE void replaceSelection(bool revert);

    bool isCurrent() const;
    bool isCurrent(const QUuid &generation) const;

    QString result() const { return m_result; }
    void setResult(const QString &result);
    QString instruction() const { return m_instruction; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    bool applied() const { return m_applied; }
    bool busy() const { return m_busy; }
    bool panelVisible() const { return m_panelVisible; }
    QString title() const;
    const QString &original() const { return m_original; }

Q_SIGNALS:
    void resultChanged();
    void instructionChanged();
    void errorChanged();
    void appliedChanged();
    void busyChanged();
    void panelVisibleChanged();
    /// The panel should come forward again (the replacement raised the other application).
    void panelRaised();

private:
    void showPanel();
    void setError(std::optional<QString> error);
    void setApplied(bool applied);
    void setBusy(bool busy);
    void setPanelVisible(bool visible);
    QCoro::Task<> runReplacement(QString text, bool revert, QUuid generation, CancellationToken cancel);

    QString m_result;
    QString m_instruction;
    std::optional<QString> m_error;
    bool m_applied = false;
    bool m_busy = false;
    QString m_original;
    std::shared_ptr<VoiceEditTarget> m_target;
    std::weak_ptr<VoiceEditingHost> m_host;
    std::optional<QString> m_scope;
    QUuid m_generation = QUuid::createUuid();
    std::optional<CancellationSource> m_operation;
    bool m_panelVisible = false;
};

} // namespace vesko
