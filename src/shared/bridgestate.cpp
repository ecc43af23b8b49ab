/*
 * Converts the bridge document and its retry draft to and from coded objects, and compares two
 * documents. Each decode() and its encode() name the same keys, so a new field has to go into
 * both. Equality is computed on the encoded form: a field missing from encode() would also be
 * missing from operator==, and SharedBridgeStore::update() would then take a change to that field
 * alone for no change and skip the write.
 */
#include "bridgestate.h"

namespace vesko {

using coding::ObjectReader;
using coding::ObjectWriter;

// Four fields are read as required: fileName, durationMs, createdAt and commandID. The other eight
// stay optional, which keeps an absent text distinct from an empty one.
SharedRetryDraft SharedRetryDraft::decode(const ObjectReader &in)
{
    SharedRetryDraft d;
    d.outputLanguage = in.optional<QString>("outputLanguage");
    d.language = in.optional<QString>("language");
    d.fileName = in.required<QString>("fileName");
    d.durationMs = in.required<qint64>("durationMs");
    d.createdAt = in.required<QString>("createdAt");
    d.commandID = in.required<QString>("commandID");
    d.transcriptionProvider = in.optional<QString>("transcriptionProvider");
    d.transcriptionModel = in.optional<QString>("transcriptionModel");
    d.updatedAt = in.optional<QString>("updatedAt");
    d.lastErrorText = in.optional<QString>("lastErrorText");
    d.expiresAt = in.optional<QString>("expiresAt");
    d.recognitionEngine = in.optional<QString>("recognitionEngine");
    return d;
}

// Each call has to match its partner in decode(): put() goes with required(), putOptional() with
// optional(). A required field written through putOptional() could be left out, and the draft
// would then no longer decode.
void SharedRetryDraft::encode(ObjectWriter &out) const
{
    out.putOptional("outputLanguage", outputLanguage);
    out.putOptional("language", language);
    out.put("fileName", fileName);
    out.put("durationMs", durationMs);
    out.put("createdAt", createdAt);
    out.put("commandID", commandID);
    out.putOptional("transcriptionProvider", transcriptionProvider);
    out.putOptional("transcriptionModel", transcriptionModel);
    out.putOptional("updatedAt", updatedAt);
    out.putOptional("lastErrorText", lastErrorText);
    out.putOptional("expiresAt", expiresAt);
    out.putOptional("recognitionEngine", recognitionEngine);
}

// Built on the first call and shared from then on; the language makes that initialisation
// thread-safe. Callers that want to alter the state copy it first.
const SharedBridgeState &SharedBridgeState::empty()
{
    static const SharedBridgeState state;
    return state;
}

namespace {

// The encoded form with every text in composed form: equal exactly when the documents are
// canonically equivalent field by field.
coding::OrderedJson canonical(coding::OrderedJson value)
{
    // Example: "é" stored as the single code point U+00E9 and as "e" followed by U+0301 both come
    // out as U+00E9, so the two spellings compare equal.
    const auto nfc = [](const std::string &s) {
        return QString::fromStdString(s).normalized(QString::NormalizationForm_C).toStdString();
    };
    if (value.is_string())
        return nfc(value.get<std::string>());
    if (value.is_array()) {
        for (auto &item : value)
            item = canonical(std::move(item));
        return value;
    }
    if (value.is_object()) {
        // Keys are normalised as well as values, and a key cannot be renamed in place, so the
        // object is rebuilt member by member in the same order.
        coding::OrderedJson out = coding::OrderedJson::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[nfc(it.key())] = canonical(std::move(it.value()));
        return out;
    }
    // Numbers, booleans and null pass through untouched.
    return value;
}

} // namespace

bool SharedBridgeState::operator==(const SharedBridgeState &other) const
{
    // Both sides come from the same encode(), so their members appear in the same order. A
    // document that cannot be encoded is unequal even to itself; the store's update() therefore
    // does not take it for unchanged, but goes on to its own encoding, which reports the failure.
    try {
        return canonical(coding::encode(*this, coding::KeyStyle::plain))
            == canonical(coding::encode(other, coding::KeyStyle::plain));
    } catch (const coding::EncodeError &) {
        return false; // a NaN equals nothing
    }
}

// The version is read here but not judged; SharedBridgeStore::decode() turns down a document whose
// version differs from currentVersion.
SharedBridgeState SharedBridgeState::decode(const ObjectReader &in)
{
    SharedBridgeState s;
    s.insertionReceipt = in.optional<KeyboardInsertionReceipt>("insertionReceipt");
    s.keyboardStartAttempt = in.optional<KeyboardStartAttempt>("keyboardStartAttempt");
    s.version = in.required<qint64>("version");
    s.accountID = in.optional<QString>("accountID");
    s.accountGeneration = in.optional<QString>("accountGeneration");
    s.guestRequestsAccount = in.optional<bool>("guestRequestsAccount");
    s.guestRequestsConsent = in.optional<bool>("guestRequestsConsent");
    s.apiBaseURLString = in.required<QString>("apiBaseURLString");
    s.latestTranscript = in.optional<SharedTranscriptSnapshot>("latestTranscript");
    s.flowState = in.required<SharedFlowState>("flowState");
    s.inputLevel = in.optional<double>("inputLevel");
    s.commands = in.required<std::vector<SharedFlowCommand>>("commands");
    s.retryDraft = in.optional<SharedRetryDraft>("retryDraft");
    s.keyboardPreferences = in.optional<SharedKeyboardPreferences>("keyboardPreferences");
    s.developerTranscriptionProvider = in.optional<QString>("developerTranscriptionProvider");
    s.developerTranscriptionModel = in.optional<QString>("developerTranscriptionModel");
    s.lastStylizedTranscriptID = in.optional<QString>("lastStylizedTranscriptID");
    s.lastStylizedText = in.optional<QString>("lastStylizedText");
    return s;
}

// version, apiBaseURLString, flowState and commands are written even when they hold nothing, such
// as an empty command list, because decode() requires them.
void SharedBridgeState::encode(ObjectWriter &out) const
{
    out.putOptional("insertionReceipt", insertionReceipt);
    out.putOptional("keyboardStartAttempt", keyboardStartAttempt);
    out.put("version", version);
    out.putOptional("accountID", accountID);
    out.putOptional("accountGeneration", accountGeneration);
    out.putOptional("guestRequestsAccount", guestRequestsAccount);
    out.putOptional("guestRequestsConsent", guestRequestsConsent);
    out.put("apiBaseURLString", apiBaseURLString);
    out.putOptional("latestTranscript", latestTranscript);
    out.put("flowState", flowState);
    out.putOptional("inputLevel", inputLevel);
    out.put("commands", commands);
    out.putOptional("retryDraft", retryDraft);
    out.putOptional("keyboardPreferences", keyboardPreferences);
    out.putOptional("developerTranscriptionProvider", developerTranscriptionProvider);
    out.putOptional("developerTranscriptionModel", developerTranscriptionModel);
    out.putOptional("lastStylizedTranscriptID", lastStylizedTranscriptID);
    out.putOptional("lastStylizedText", lastStylizedText);
}

} // namespace vesko
