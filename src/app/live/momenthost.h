#pragma once
// @brief The post-dictation moment of the running application: the overlay's moment over the
// model, the feature state's dictation tips and the overlay manager's windows.
//
// The flow presents it after a delivery and dismisses it when a new dictation starts; the
// host side (AppMomentHost) reads the model on each call, so an owner change is seen at once.

#include "appmodel.h"

#include <overlay/dictationmoment.h>
#include <dictation/flow/dictationflow.h>
#include <dictation/flow/flowservices.h>
#include <text/insertion/deliverytarget.h>

#include <QPointer>

#include <memory>

namespace vesko::app::live {

/// The model, its feature state and its services as the moment sees them.
class AppMomentHost final : public overlay::MomentHost {
public:
    /// `flow`: the running dictation's owner, whose record the panel starts from.
    explicit AppMomentHost(AppModel &model, flow::DictationFlow *flow = nullptr) : m_model(&model), m_flow(flow) {}
    /// The paste-again cache and the correction tracker a replacement hands its text to.
    void setDeliveryServices(TranscriptionCache *cache, flow::CorrectionHandoff *corrections)
    {
        m_cache = cache;
        m_corrections = corrections;
    }

    QString sessionScope() const override;
    bool isRecording() const override;
    bool isTranscribing() const override;
    bool hasInternet() const override;
    bool recognitionAllowsStyles() const override;
    bool processingNote() const override;
    std::optional<QString> recordingStyle() const override;
    std::optional<QString> recordingOutput() const override;
    bool recordingIsVoiceEdit() const override;
    QString dictationLanguage() const override;
    QString outputStyle() const override;
    QString outputLanguage() const override;
    void setOutputStyle(const QString &style) override;
    void setOutputLanguage(const QString &language) override;
    QStringList historyStyles() const override;
    overlay::MomentTips *tips() override;
    void setSelectedVersion(const QString &noteID, const std::optional<QString> &versionID) override;
    QCoro::Task<QString> transform(overlay::MomentNote note, std::optional<QString> style, std::optional<QString> language,
                                   QString text, std::optional<QString> sourceLanguage, CancellationToken cancel) override;
    QCoro::Task<std::optional<overlay::MomentNote>> readTranscript(QString noteID) override;
    bool writeClipboard(const QString &text, const std::optional<QByteArray> &richText) override;
    std::optional<QString> makeBrowserLauncher(const QString &entryId) override;
    bool soundEnabled() const override;
    float soundVolume() const override;
    bool keepFinalDictationPeriod() const override;
    QString removingFinalPeriod(const QString &text, bool keep) const override;
    bool startsSentence(const QString &after, const QString &before) const override;
    QString addingFinalPeriod(const QString &text) const override;
    QString adjustCaseForPrecedingText(const QString &text, const QString &before,
                                       const QStringList &keepCaseWords) const override;
    QStringList keepCaseWords() const override;
    void replaceLastTranscript(const QString &text, const std::optional<QByteArray> &richText, bool literal) override;
    bool autoLearnCorrections() const override;
    std::optional<QString> signedInUserID() const override;
    void trackCorrections(std::shared_ptr<overlay::MomentTarget> target, const QString &text, const QString &userID,
                          bool deviceOnly) override;
    std::optional<QString> errorText() const override;
    void setErrorShownInOverlay(const QString &text) override;

private:
    QPointer<AppModel> m_model;
    QPointer<flow::DictationFlow> m_flow;
    TranscriptionCache *m_cache = nullptr;
    flow::CorrectionHandoff *m_corrections = nullptr;
};

/// The field a dictation was delivered to, as the moment replaces its text.
class DeliveredField final : public overlay::MomentTarget {
public:
    DeliveredField(std::shared_ptr<TextDeliveryTarget> target, TextInserter &inserter)
        : m_target(std::move(target))
        , m_inserter(inserter)
    {
    }
    QString expected() const override { return m_target->expected(); }
    qint64 selectionLocation() const override { return m_target->range().location; }
    QString textAfterSelection() const override { return m_target->textAfterSelection(); }
    QCoro::Task<bool> isFocused() override { return m_target->isFocused(); }
    QCoro::Task<bool> replacePendingInsertion(QString text, std::optional<QByteArray> richText,
                                              OwnerCheck ownerIsCurrent) override
    {
        return m_target->replacePendingInsertion(std::move(text), &m_inserter, std::move(richText),
                                                 std::move(ownerIsCurrent));
    }
    std::optional<QString> lastFailure() const override { return m_target->lastFailure(); }
    std::shared_ptr<TextDeliveryTarget> deliveryTarget() const override { return m_target; }

private:
    std::shared_ptr<TextDeliveryTarget> m_target;
    TextInserter &m_inserter;
};

} // namespace vesko::app::live
