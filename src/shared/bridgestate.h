#pragma once
// @brief The bridge document shared with the companion keyboard application
// ("bridge-state.json" in the App Group container), schema version 1, and the retry draft it
// carries.
//
// Keys are the field names (KeyStyle::plain). Required: version, apiBaseURLString, flowState,
// commands; the rest is optional and left out when absent. Unknown keys are dropped on the
// next write. Text is compared by Unicode canonical equivalence (NFC), so a document whose
// only change is the normalisation form of a text is not rewritten.

#include "flowrecords.h"
#include "keyboardpreferences.h"
#include "recordcoding.h"
#include "transcriptsnapshot.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesko {

/// The recording the keyboard keeps for a transcription retry.
struct SharedRetryDraft {
    std::optional<QString> outputLanguage;
    std::optional<QString> language;
    QString fileName;
    qint64 durationMs = 0;
    QString createdAt;
    QString commandID;
    std::optional<QString> transcriptionProvider;
    std::optional<QString> transcriptionModel;
    std::optional<QString> updatedAt;
    std::optional<QString> lastErrorText;
    std::optional<QString> expiresAt;
    /// "cloud", "automatic" or an on-device engine (which makes the draft device-only content).
    std::optional<QString> recognitionEngine;
    VESKO_CODED_RECORD(SharedRetryDraft)
};

struct SharedBridgeState {
    static constexpr qint64 currentVersion = 1;

    std::optional<KeyboardInsertionReceipt> insertionReceipt;
    std::optional<KeyboardStartAttempt> keyboardStartAttempt;
    qint64 version = currentVersion;
    std::optional<QString> accountID;
    std::optional<QString> accountGeneration;
    std::optional<bool> guestRequestsAccount;
    std::optional<bool> guestRequestsConsent;
    QString apiBaseURLString;
    std::optional<SharedTranscriptSnapshot> latestTranscript;
    SharedFlowState flowState;
    std::optional<double> inputLevel;
    std::vector<SharedFlowCommand> commands;
    std::optional<SharedRetryDraft> retryDraft;
    std::optional<SharedKeyboardPreferences> keyboardPreferences;
    std::optional<QString> developerTranscriptionProvider;
    std::optional<QString> developerTranscriptionModel;
    std::optional<QString> lastStylizedTranscriptID;
    std::optional<QString> lastStylizedText;

    /// Version 1, "" as base URL, the idle flow state, no commands, nothing else.
    static const SharedBridgeState &empty();

    /// Field-wise, texts by canonical equivalence, numbers by value.
    bool operator==(const SharedBridgeState &other) const;
    static SharedBridgeState decode(const coding::ObjectReader &in);
    void encode(coding::ObjectWriter &out) const;
};

} // namespace vesko
