#include "bridgestate.h"

#include "jsoncoding.h"

#include <recordtext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vesko;
using namespace vesko::coding;
using namespace Qt::StringLiterals;

namespace {

template<typename T>
std::optional<T> plain(const std::string &text)
{
    try {
        return decodeText<T>(text, KeyStyle::plain);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

struct RecordCase {
    std::string name;
    std::function<bool()> decodes;
    bool expected;
};

template<typename T>
RecordCase decodeRecordCase(std::string name, std::string json, bool expected)
{
    return {std::move(name), [json] { return plain<T>(json).has_value(); }, expected};
}

const std::string flowMinimal = R"({"isActive":false,"openedFromKeyboard":false,"shouldAutoResumeListening":true})";
const std::string snapshotMinimal =
    R"({"id":"t","createdAt":"2026-01-01T00:00:00Z","language":"ru","mode":"cloud","rawText":"r","cleanText":"c","status":"ready"})";
const std::string commandMinimal = R"({"id":"c1","type":"stylizeText","requestedAt":"x","seconds":30,"status":"pending"})";
const std::string preferencesMinimal = R"({"isHapticsEnabled":true,"playCueSoundsInSilentMode":false,"flowAutoStop":"minutes5"})";
const std::string draftMinimal = R"({"fileName":"a.wav","durationMs":1500,"createdAt":"x","commandID":"c1"})";
const std::string preparationMinimal =
    R"({"engine":"gigaam","modelID":"m","startedAt":0,"state":"preparing","resumeCount":0})";

std::string document(const std::string &extra)
{
    return R"({"version":1,"apiBaseURLString":"","flowState":)" + flowMinimal + R"(,"commands":[])" + extra + "}";
}

std::string without(std::string json, const std::string &member)
{
    const auto at = json.find(member);
    EXPECT_NE(at, std::string::npos) << member;
    json.erase(at, member.size());
    return json;
}

} // namespace

TEST(BridgeRecords, DecodeTable)
{
    const std::vector<RecordCase> cases = {
        // Bridge document
        decodeRecordCase<SharedBridgeState>("document minimal", document(""), true),
        decodeRecordCase<SharedBridgeState>("document without commands", without(document(""), R"(,"commands":[])"), false),
        decodeRecordCase<SharedBridgeState>("document version as text", R"({"version":"1","apiBaseURLString":"","flowState":)" + flowMinimal + R"(,"commands":[]})", false),
        decodeRecordCase<SharedBridgeState>("document null optional", document(R"(,"inputLevel":null,"accountID":null)"), true),
        decodeRecordCase<SharedBridgeState>("document optional wrong type", document(R"(,"guestRequestsAccount":"yes")"), false),
        decodeRecordCase<SharedBridgeState>("document unknown key", document(R"(,"futureField":{"a":1})"), true),
        decodeRecordCase<SharedBridgeState>("document with bad command type", R"({"version":1,"apiBaseURLString":"","flowState":)" + flowMinimal +
                                                                         R"(,"commands":[{"id":"c","type":"transcribeEverything","requestedAt":"x","seconds":1,"status":"pending"}]})", false),
        decodeRecordCase<SharedBridgeState>("document whose transcript lacks status", document(R"(,"latestTranscript":)" + without(snapshotMinimal, R"(,"status":"ready")")), false),
        decodeRecordCase<SharedBridgeState>("document whose preferences lack flowAutoStop", document(R"(,"keyboardPreferences":{"isHapticsEnabled":true,"playCueSoundsInSilentMode":true})"), false),
        decodeRecordCase<SharedBridgeState>("document not an object", "[]", false),
        // Flow state
        decodeRecordCase<SharedFlowState>("flow minimal", flowMinimal, true),
        decodeRecordCase<SharedFlowState>("flow without isActive", R"({"openedFromKeyboard":false,"shouldAutoResumeListening":true})", false),
        decodeRecordCase<SharedFlowState>("flow unknown capture state", R"({"isActive":false,"captureState":"Active","openedFromKeyboard":false,"shouldAutoResumeListening":true})", false),
        decodeRecordCase<SharedFlowState>("flow null capture state", R"({"isActive":false,"captureState":null,"openedFromKeyboard":false,"shouldAutoResumeListening":true})", true),
        decodeRecordCase<SharedFlowState>("flow defaulted flag of wrong type", R"({"isActive":false,"openedFromKeyboard":false,"shouldAutoResumeListening":true,"dictationInterrupted":1})", false),
        // Commands
        decodeRecordCase<SharedFlowCommand>("command minimal", commandMinimal, true),
        decodeRecordCase<SharedFlowCommand>("command without status", without(commandMinimal, R"(,"status":"pending")"), false),
        decodeRecordCase<SharedFlowCommand>("command unknown status", R"({"id":"c","type":"stylizeText","requestedAt":"x","seconds":1,"status":"Done"})", false),
        decodeRecordCase<SharedFlowCommand>("command fractional seconds", R"({"id":"c","type":"stylizeText","requestedAt":"x","seconds":1.5,"status":"done"})", false),
        decodeRecordCase<SharedFlowCommand>("command with preparation", R"({"id":"c","type":"transcribeRetryDraft","requestedAt":"x","seconds":1,"status":"done","modelPreparation":)" + preparationMinimal + "}", true),
        // Start attempt, receipt
        decodeRecordCase<KeyboardStartAttempt>("attempt minimal", R"({"id":"a","generation":"g","requestedAt":12.5,"phase":"opening"})", true),
        decodeRecordCase<KeyboardStartAttempt>("attempt without phase", R"({"id":"a","generation":"g","requestedAt":12.5})", false),
        decodeRecordCase<KeyboardStartAttempt>("attempt unknown failure", R"({"id":"a","generation":"g","requestedAt":1,"phase":"failed","failure":"boom"})", false),
        decodeRecordCase<KeyboardStartAttempt>("attempt null failure", R"({"id":"a","generation":"g","requestedAt":1,"phase":"failed","failure":null})", true),
        decodeRecordCase<KeyboardInsertionReceipt>("receipt minimal", R"({"commandID":"c","contextConfirmed":true})", true),
        decodeRecordCase<KeyboardInsertionReceipt>("receipt without confirmation", R"({"commandID":"c"})", false),
        // Model preparation
        decodeRecordCase<LocalModelPreparation>("preparation minimal", preparationMinimal, true),
        decodeRecordCase<LocalModelPreparation>("preparation without resumeCount", without(preparationMinimal, R"(,"resumeCount":0)"), false),
        decodeRecordCase<LocalModelPreparation>("preparation unknown state", R"({"engine":"e","modelID":"m","startedAt":0,"state":"done","resumeCount":0})", false),
        decodeRecordCase<LocalModelPreparation>("preparation date as text", R"({"engine":"e","modelID":"m","startedAt":"2001-01-01","state":"ready","resumeCount":0})", false),
        // Keyboard preferences
        decodeRecordCase<SharedKeyboardPreferences>("preferences minimal", preferencesMinimal, true),
        decodeRecordCase<SharedKeyboardPreferences>("preferences style in other case", R"({"isHapticsEnabled":true,"playCueSoundsInSilentMode":false,"flowAutoStop":"never","textStyle":"Formal"})", false),
        decodeRecordCase<SharedKeyboardPreferences>("preferences null style", R"({"isHapticsEnabled":true,"playCueSoundsInSilentMode":false,"flowAutoStop":"never","textStyle":null})", true),
        decodeRecordCase<SharedKeyboardPreferences>("preferences unknown auto stop", R"({"isHapticsEnabled":true,"playCueSoundsInSilentMode":false,"flowAutoStop":"minutes10"})", false),
        // Transcript snapshot
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot minimal", snapshotMinimal, true),
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot without status", without(snapshotMinimal, R"(,"status":"ready")"), false),
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot stylization without createdAt", without(snapshotMinimal, "}") + R"(,"stylizations":[{"id":"s","style":"raw","text":"t"}]})", false),
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot deviceOnly wrong type", without(snapshotMinimal, "}") + R"(,"deviceOnly":"true"})", false),
        // Retry draft
        decodeRecordCase<SharedRetryDraft>("draft minimal", draftMinimal, true),
        decodeRecordCase<SharedRetryDraft>("draft duration as text", R"({"fileName":"a","durationMs":"1500","createdAt":"x","commandID":"c"})", false),
        decodeRecordCase<SharedRetryDraft>("draft fractional duration", R"({"fileName":"a","durationMs":1.5,"createdAt":"x","commandID":"c"})", false),
        decodeRecordCase<SharedRetryDraft>("draft without commandID", R"({"fileName":"a","durationMs":1,"createdAt":"x"})", false),
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.decodes(), c.expected) << c.name;
}

TEST(BridgeRecords, EmptyDocumentAndIdleFlowEncodeExactly)
{
    json::WriteOptions sorted;
    sorted.sortedKeys = true;
    EXPECT_EQ(json::writeJson(json::parse(encodeText(SharedFlowState::idle(), KeyStyle::plain)), sorted),
              R"({"captureState":"paused","dictationCapturePaused":false,"dictationInterrupted":false,"isActive":false,)"
              R"("openedFromKeyboard":false,"shouldAutoResumeListening":false})");
    EXPECT_EQ(json::writeJson(json::parse(encodeText(SharedBridgeState::empty(), KeyStyle::plain)), sorted),
              R"({"apiBaseURLString":"","commands":[],"flowState":{"captureState":"paused","dictationCapturePaused":false,)"
              R"("dictationInterrupted":false,"isActive":false,"openedFromKeyboard":false,"shouldAutoResumeListening":false},"version":1})");
}

TEST(BridgeRecords, DefaultsAreSubstitutedAndWrittenBack)
{
    const auto flow = plain<SharedFlowState>(flowMinimal);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->captureState, SharedFlowCaptureState::paused);
    EXPECT_FALSE(flow->dictationCapturePaused || flow->dictationInterrupted);
    EXPECT_EQ(json::parse(encodeText(*flow, KeyStyle::plain)).size(), 6u);

    const auto command = plain<SharedFlowCommand>(commandMinimal);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->language, u"ru"_s);
    EXPECT_FALSE(command->isPreviewRetry);
    EXPECT_FALSE(command->resumesModelPreparation.has_value());
    auto encoded = json::parse(encodeText(*command, KeyStyle::plain));
    EXPECT_FALSE(encoded.contains("resumesModelPreparation"));
    auto withFalse = *command;
    withFalse.resumesModelPreparation = false;
    EXPECT_EQ(json::parse(encodeText(withFalse, KeyStyle::plain))["resumesModelPreparation"], false);

    const auto prefs = plain<SharedKeyboardPreferences>(preferencesMinimal);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->textStyle, SharedTextStyle::formal);
    EXPECT_EQ(prefs->dictationLanguage, u"ru"_s);
    EXPECT_FALSE(prefs->customStylePrompt || prefs->outputLanguage);
    EXPECT_TRUE(prefs->betaVoiceFirst && prefs->isKeyClickSoundEnabled && prefs->autoSpaceAfterPunctuation
                && prefs->periodOnDoubleSpace && prefs->autoPairBrackets && prefs->autoCapitalization);
    EXPECT_FALSE(prefs->allowMultipleSpaces || prefs->keepFinalDictationPeriod);
    EXPECT_EQ(json::parse(encodeText(*prefs, KeyStyle::plain)).size(), 13u);
    EXPECT_EQ(enumFromRaw<SharedTextStyle>(u"Formal"), std::nullopt);
    EXPECT_EQ(enumFromRaw<SharedTextStyle>(u"formal"), SharedTextStyle::formal);
}

TEST(BridgeRecords, OptionalsRoundTripWithoutNulls)
{
    const auto snapshot = plain<SharedTranscriptSnapshot>(snapshotMinimal);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(json::parse(encodeText(*snapshot, KeyStyle::plain)), json::parse(snapshotMinimal));

    auto withEmpty = *snapshot;
    withEmpty.stylizations = std::vector<SharedTranscriptStylization>{};
    EXPECT_NE(withEmpty, *snapshot);
    EXPECT_EQ(json::parse(encodeText(withEmpty, KeyStyle::plain))["stylizations"], json::Json::array());

    const auto draft = plain<SharedRetryDraft>(draftMinimal);
    ASSERT_TRUE(draft);
    EXPECT_EQ(json::parse(encodeText(*draft, KeyStyle::plain)), json::parse(draftMinimal));

    const auto doc = plain<SharedBridgeState>(document(R"(,"inputLevel":null,"futureField":1)"));
    ASSERT_TRUE(doc);
    SharedBridgeState expected = SharedBridgeState::empty();
    expected.flowState.shouldAutoResumeListening = true;
    EXPECT_EQ(*doc, expected);
    const auto reencoded = json::parse(encodeText(*doc, KeyStyle::plain));
    EXPECT_FALSE(reencoded.contains("inputLevel"));
    EXPECT_FALSE(reencoded.contains("futureField"));
}

// The stored form of a transcript with every member: keys and their order exactly as written.
TEST(BridgeRecords, FullSnapshotEncodesBackToTheSameText)
{
    const std::string full =
        R"({"id":"t","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00Z","language":"ru","mode":"cloud",)"
        R"("provider":"groq","model":"m","postprocessModel":"p","latencyMs":120,"rawText":"r","cleanText":"c","status":"ready",)"
        R"("wordCount":3,"audioDurationMs":1500,"savedTimeSeconds":2,"source":"macos_app","recordingTimezone":"Europe/Moscow",)"
        R"("deviceOnly":true,"stylizations":[{"id":"s","style":"formal","text":"x","createdAt":"y"}],)"
        R"("archivedAt":"2026-01-03T00:00:00Z"})";
    const auto snapshot = plain<SharedTranscriptSnapshot>(full);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(encodeText(*snapshot, KeyStyle::plain), full);
}

TEST(BridgeRecords, PreparationDatesCountFrom2001)
{
    const auto p = plain<LocalModelPreparation>(preparationMinimal);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->startedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(p->finishedAt);
    auto finished = *p;
    finished.finishedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC);
    EXPECT_NE(finished, *p);
    EXPECT_EQ(json::parse(encodeText(finished, KeyStyle::plain))["finishedAt"], 60.5);
}

TEST(BridgeRecords, DocumentEqualityIsCanonicalAndSeesEveryField)
{
    SharedBridgeState a = SharedBridgeState::empty();
    SharedBridgeState b = a;
    a.lastStylizedText = u"caf\u00e9"_s;
    b.lastStylizedText = u"cafe\u0301"_s;
    EXPECT_EQ(a, b) << "precomposed and decomposed letters are equal";
    b.inputLevel = 0.5;
    EXPECT_NE(a, b);
    a.inputLevel = 0.5;
    EXPECT_EQ(a, b);
    a.lastStylizedText = u"Café"_s;
    EXPECT_NE(a, b) << "letter case matters";

    SharedBridgeState nan = SharedBridgeState::empty();
    nan.inputLevel = std::nan("");
    EXPECT_THROW(encodeText(nan, KeyStyle::plain), EncodeError);
}

TEST(BridgeRecords, ServiceCodersCarryNonFiniteNumbersAsText)
{
    const std::vector<double> values{INFINITY, -INFINITY, NAN, 1.5};
    EXPECT_EQ(encodeText(values, KeyStyle::service), R"(["Infinity","-Infinity","NaN",1.5])");
    EXPECT_THROW(encodeText(values, KeyStyle::plain), EncodeError);
    const auto back = decodeText<std::vector<double>>(R"(["Infinity","-Infinity","NaN",1.5])", KeyStyle::service);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_TRUE(std::isinf(back[0]) && back[0] > 0);
    EXPECT_TRUE(std::isinf(back[1]) && back[1] < 0);
    EXPECT_TRUE(std::isnan(back[2]));
    EXPECT_EQ(back[3], 1.5);
    // Local documents keep to plain JSON numbers.
    EXPECT_THROW(decodeText<std::vector<double>>(R"(["Infinity"])", KeyStyle::plain), DecodeError);
    EXPECT_THROW(decodeText<std::vector<double>>(R"(["inf"])", KeyStyle::service), DecodeError);
}

TEST(BridgeRecords, StylizationDisplayTitles)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"recognition:previous", u"Предыдущее распознавание"},
        {u"recognition:previous ", u"Стиль"},
        {u"mac-writing", u"Оформление и шаблоны"},
        {u"translation:en", u"Перевод · EN"},
        {u"translation:", u"Перевод · "},
        {u"raw", u"Как есть"},   {u"clean", u"Чистый текст"}, {u"formal", u"Деловой"},
        {u"emoji", u"Эмоджи"},   {u"brief", u"Коротко"},      {u"warcraft", u"Варкрафт"},
        {u"papuas", u"Папуас"},  {u"yoda", u"Йода"},          {u"custom", u"Свой промт"},
        {u"Formal", u"Стиль"},   {u"", u"Стиль"},
    };
    for (const auto &[style, title] : cases)
        EXPECT_EQ(SharedTranscriptStylization::displayTitle(QStringView(style)), QString::fromUtf16(title))
            << QString::fromUtf16(style).toStdString();
}
