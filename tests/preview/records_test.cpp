// The guest preview's records: the stored snapshot's exact form, the service records'
// required keys, the configuration's key conversion and readiness rule, and the one accepted
// name of a kept recording.
#include <onboarding/preview/betapreviewrecords.h>

#include <QFile>

#include <gtest/gtest.h>

namespace vesko {
namespace {

using preview::Configuration;
using preview::Snapshot;

// Trimming lets the golden file end in a newline that the encoder does not write. If the file
// cannot be opened, the failure names it and an empty array is returned, so the caller's
// comparison fails too.
QByteArray golden(const char *name)
{
    QFile file(QStringLiteral(VESKO_PREVIEW_GOLDEN "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().trimmed();
}

BetaPreviewResult sampleResult(const QString &id, const QString &text)
{
    return BetaPreviewResult{id, text, QStringLiteral("ru"), 1200, QStringLiteral("2026-03-01T08:00:01Z")};
}

// Sets the optional fields along with the required ones, so that a field lost on the way out or
// back shows up.
Snapshot filledSnapshot()
{
    Snapshot s;
    s.stage = preview::Stage::result;
    // The expiry is in Unix seconds: 1772352000 is 2026-03-01 08:00 UTC, the same moment as
    // createdAt below, which is written as 794044800 because it counts from 2001. The half second
    // checks that the fraction survives.
    s.session = preview::Session{"access", "refresh", 1772352000.5, "2026-03-02T08:00:00Z"};
    s.result = sampleResult("0b6a4f0e-6c1b-4f55-9d3e-2a1d7c9e4b10", "Привет, мир");
    s.brief = sampleResult("brief-1", "Привет");
    s.pendingID = "0b6a4f0e-6c1b-4f55-9d3e-2a1d7c9e4b10";
    s.briefID = "brief-1";
    // The recording is named after the pending id, the form isKeptRecordingName accepts.
    s.audioName = "0b6a4f0e-6c1b-4f55-9d3e-2a1d7c9e4b10.wav";
    s.audioPrepared = true;
    s.pendingOutput = preview::PreviewOutput::clean;
    s.createdAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    s.owner = "user@example.com";
    s.saveID = "5d1b7a52-0f3e-4a8e-9c1a-3e2f1b0c9d8e";
    // The two brief flags get opposite values, so swapping them in the encoder would show against
    // the golden file.
    s.saveUsesBrief = false;
    s.usesBrief = true;
    s.baseURL = "https://api.vesko.ru";
    s.styleResults = std::map<QString, BetaPreviewResult>{{"brief", sampleResult("style-1", "Коротко")}};
    s.styleIDs = std::map<QString, QString>{{"brief", "style-1"}};
    s.styledSelection = sampleResult("style-1", "Коротко");
    s.saveText = "Привет";
    s.consentVersion = "2026-10-16";
    return s;
}

// Compares the text and not parsed JSON, because key order and number format are part of the
// stored form. The round trip then checks the decoder against the same values.
TEST(BetaPreviewSnapshot, WritesEveryFieldInOrderAsTheGoldenFile)
{
    const Snapshot s = filledSnapshot();
    EXPECT_EQ(preview::encodeSnapshot(s).toStdString(), golden("snapshot_full.json").toStdString());
    EXPECT_EQ(preview::decodeSnapshot(preview::encodeSnapshot(s)), s);
}

// One minute past midnight on 1 January 2001, UTC, has to be written as 60. Reading or writing it
// as Unix time would shift each stored date by 31 years.
TEST(BetaPreviewSnapshot, CreatedAtCountsSecondsSince2001)
{
    Snapshot s = Snapshot::fresh(QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC));
    const auto json = json::parse(preview::encodeSnapshot(s));
    EXPECT_DOUBLE_EQ(json.at("createdAt").get<double>(), 60.0);
    // A fresh snapshot writes only its required keys.
    EXPECT_EQ(json.size(), 5u);
    // The save id is a lower-case UUID without braces: 32 digits and 4 hyphens make 36 characters.
    EXPECT_EQ(s.saveID, s.saveID.toLower());
    EXPECT_EQ(s.saveID.size(), 36);
}

// A snapshot decodes completely or not at all. Each broken input throws the same DecodeError, even
// one that is not JSON or not an object, so a caller has one type to catch.
TEST(BetaPreviewSnapshot, MinimalDecodesAndBrokenOnesFailWhole)
{
    // These five keys are the required ones. The decoder does not check their form beyond the type
    // and the stage name: "x" passes as a save id and an empty string as an address.
    const QByteArray minimal = R"({"stage":"record","audioPrepared":false,"createdAt":60,"saveID":"x","baseURL":""})";
    const Snapshot s = preview::decodeSnapshot(minimal);
    EXPECT_EQ(s.stage, preview::Stage::record);
    EXPECT_FALSE(s.session || s.result || s.pendingID || s.audioName || s.owner || s.consentVersion);

    // Optional means that a key may be absent, not that it may be wrong: an unknown pendingOutput
    // or a session without expires_at fails the whole snapshot.
    const std::vector<std::pair<const char *, QByteArray>> broken = {
        {"no saveID", R"({"stage":"record","audioPrepared":false,"createdAt":60,"baseURL":""})"},
        {"unknown stage", R"({"stage":"done","audioPrepared":false,"createdAt":60,"saveID":"x","baseURL":""})"},
        {"unknown output", R"({"stage":"record","audioPrepared":false,"createdAt":60,"saveID":"x","baseURL":"","pendingOutput":"fancy"})"},
        {"createdAt text", R"({"stage":"record","audioPrepared":false,"createdAt":"now","saveID":"x","baseURL":""})"},
        {"session without expires_at",
         R"({"stage":"record","audioPrepared":false,"createdAt":60,"saveID":"x","baseURL":"","session":{"access_token":"a","refresh_token":"r"}})"},
        {"not JSON", "stage=record"},
        {"an array", "[]"},
    };
    for (const auto &[name, bytes] : broken)
        EXPECT_THROW(preview::decodeSnapshot(bytes), json::DecodeError) << name;
}

TEST(BetaPreviewRecords, ServiceRecordsNeedTheirKeys)
{
    const auto parse = [](const char *t) { return json::parse(std::string_view(t)); };
    // The session's end is required, while the token's expiry may be missing, in which case the
    // model refreshes the token before using it.
    const auto session = preview::Session::decode(parse(R"({"access_token":"a","refresh_token":"r","expires_at":"2026-03-02T08:00:00Z"})"));
    EXPECT_FALSE(session.tokenExpiresAt);
    EXPECT_THROW(preview::Session::decode(parse(R"({"access_token":"a","refresh_token":"r"})")), json::DecodeError);
    // A number sent as text is refused and not converted.
    EXPECT_THROW(BetaPreviewResult::decode(parse(R"({"request_id":"a","text":"t","language":"ru","duration_ms":"12","created_at":"x"})")),
                 json::DecodeError);
    EXPECT_THROW(BetaPreviewResult::decode(parse(R"({"request_id":"a","text":"t","language":"ru","duration_ms":12})")), json::DecodeError);
    const auto failure = preview::Failure::decode(parse(R"({"error":{"message":"Слишком часто"}})"));
    EXPECT_EQ(failure.error.message, "Слишком часто");
    EXPECT_FALSE(failure.error.code);
    // An error given as a plain string does not decode as a Failure, which is why Protocol answers
    // such a body with its general text.
    EXPECT_THROW(preview::Failure::decode(parse(R"({"error":"boom"})")), json::DecodeError);
    EXPECT_EQ(preview::PreviewError::message("").errorDescription(), "");
    EXPECT_EQ(preview::PreviewError::retryExhausted().errorDescription(),
              "Не удалось обработать эту запись после нескольких попыток. Запиши новую фразу.");
}

TEST(BetaPreviewConfiguration, ConvertsSnakeCaseKeysEverywhere)
{
    const auto parse = [](const char *t) { return json::parse(std::string_view(t)); };
    EXPECT_TRUE(Configuration::decode(parse(R"({"features":{"preview_enabled":true}})")).previewEnabled());
    // A key already in camel case is accepted as it is, so both spellings lead to the same field.
    EXPECT_TRUE(Configuration::decode(parse(R"({"features":{"previewEnabled":true}})")).previewEnabled());
    const auto empty = Configuration::decode(parse("{}"));
    EXPECT_FALSE(empty.features || empty.transcription);
    // A provider without its title does not decode.
    EXPECT_THROW(Configuration::decode(parse(R"({"transcription":{"providers":[{"id":"groq","default_model":"m","models":["m"]}]}})")),
                 json::DecodeError);
}

// Ready means that availability is verified, the default provider is in the list, and its default
// model is among its own models. With no default named, "groq" is looked up.
TEST(BetaPreviewConfiguration, ReadinessFollowsTheDefaultProvider)
{
    const auto ready = [](const char *transcription) {
        // The preview flag is fixed to true, so the result depends on the transcription part
        // alone.
        const std::string text = std::string(R"({"features":{"preview_enabled":true},"transcription":)") + transcription + "}";
        return Configuration::decode(json::parse(text)).allowsGuestTranscription();
    };
    // Two cases show the lookup. With two "groq" entries the first, which has no model, decides,
    // although the second would pass. With "openai" as default the "groq" entry ahead of it is
    // skipped and "w" is checked against the models of "openai".
    const std::vector<std::tuple<const char *, const char *, bool>> cases = {
        {"groq assumed", R"({"availability_verified":true,"providers":[{"id":"groq","title":"G","default_model":"m","models":["m"]}]})", true},
        {"not verified", R"({"availability_verified":false,"providers":[{"id":"groq","title":"G","default_model":"m","models":["m"]}]})", false},
        {"no providers", R"({"availability_verified":true,"providers":[]})", false},
        {"model not listed", R"({"availability_verified":true,"providers":[{"id":"groq","title":"G","default_model":"m","models":["x"]}]})", false},
        {"only the first match counts",
         R"({"availability_verified":true,"providers":[{"id":"groq","title":"G","default_model":"","models":[]},{"id":"groq","title":"G","default_model":"m","models":["m"]}]})",
         false},
        {"named default", R"({"availability_verified":true,"default_provider":"openai","providers":[{"id":"groq","title":"G","default_model":"m","models":["m"]},{"id":"openai","title":"O","default_model":"w","models":["w"]}]})", true},
        {"named default missing", R"({"availability_verified":true,"default_provider":"openai","providers":[{"id":"groq","title":"G","default_model":"m","models":["m"]}]})", false},
    };
    for (const auto &[name, transcription, expected] : cases)
        EXPECT_EQ(ready(transcription), expected) << name;
}

// Guards the file name read from a stored snapshot: it must be the expected id, a lower-case UUID,
// followed by ".wav" exactly, so it cannot point outside the recordings folder.
TEST(BetaPreviewRecords, OnlyTheOwnUuidNamesAKeptRecording)
{
    const QString id = "0b6a4f0e-6c1b-4f55-9d3e-2a1d7c9e4b10";
    EXPECT_TRUE(preview::isKeptRecordingName(id + ".wav", id));
    const std::vector<QString> refused = {"../" + id + ".wav", id.toUpper() + ".wav", id + ".WAV", "preview.wav",
                                          "/etc/passwd", id, id + ".wav/..", "x" + id.mid(1) + ".wav"};
    // Cutting four characters passes each name together with the id it would imply. The upper-case
    // name thus matches its id letter for letter and "preview.wav" is paired with "preview", yet
    // both are refused because the id itself has the wrong form.
    for (const QString &name : refused)
        EXPECT_FALSE(preview::isKeptRecordingName(name, name.chopped(4))) << name.toStdString();
    // With no id there is nothing to match, so even a well-formed name is refused. The next line's
    // id differs in its first digit only.
    EXPECT_FALSE(preview::isKeptRecordingName(id + ".wav", std::nullopt));
    EXPECT_FALSE(preview::isKeptRecordingName(id + ".wav", QStringLiteral("1b6a4f0e-6c1b-4f55-9d3e-2a1d7c9e4b10")));
}

} // namespace
} // namespace vesko
