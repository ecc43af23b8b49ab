/*
 * Checks the records exchanged with the service: which replies are accepted, which text they are
 * written as, and how transcripts turn into shared snapshots. `service` decodes in the service key
 * style and gives an empty optional on a decoding error; a table runs it over good and bad
 * documents. Full replies are decoded and encoded again, and the result must equal the input
 * character by character. The snapshot tests start from decoded JSON, so they cover the path from
 * a reply to the stored record.
 */
#include "servicereplies.h"

#include <recordtext.h>
#include <gtest/gtest.h>

#include <functional>

using namespace vesko;
using namespace vesko::coding;
using namespace Qt::StringLiterals;

namespace {

// Malformed JSON and JSON of the wrong shape end the same way, as an empty optional; a test that
// needs to tell them apart has to call decodeText itself.
template<typename T>
std::optional<T> service(const char *text)
{
    try {
        return decodeText<T>(text, KeyStyle::service);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

struct Case {
    const char *name;
    // Keeps the record type out of the struct, so that rows for different replies fit into one
    // vector. Nothing is decoded until the loop calls it.
    std::function<bool()> decodes;
    bool expected;
};

// Both pointers are kept, not copied into strings, so they must outlive the table. The rows pass
// string literals, which last for the whole program; text put together at run time would need a
// std::string captured by value.
template<typename T>
Case decodeCase(const char *name, const char *json, bool expected)
{
    return {name, [json] { return service<T>(json).has_value(); }, expected};
}

} // namespace

TEST(ServiceReplies, DecodeTable)
{
    // A required member may be neither missing nor null, while an optional one may be both:
    // "locale":null fails and "email":null passes. Types are not converted: 1 is no flag, "5" is
    // no number and 1.5 is no count. One bad element fails the whole reply, as in the list whose
    // item has just an id. In "envelope missing" the key is "transcripts", which counts as
    // unknown, so the required "transcript" is absent.
    const std::vector<Case> cases = {
        // SessionResponse.User
        decodeCase<SessionResponse::User>("user minimal", R"({"id":"u","locale":"ru"})", true),
        decodeCase<SessionResponse::User>("user without locale", R"({"id":"u"})", false),
        decodeCase<SessionResponse::User>("user null locale", R"({"id":"u","locale":null})", false),
        decodeCase<SessionResponse::User>("user locale wrong type", R"({"id":"u","locale":5})", false),
        decodeCase<SessionResponse::User>("user null optional", R"({"id":"u","locale":"ru","email":null})", true),
        decodeCase<SessionResponse::User>("user optional wrong type", R"({"id":"u","locale":"ru","email":1})", false),
        decodeCase<SessionResponse>("session", R"({"session_token":"t","user":{"id":"u","locale":"ru"}})", true),
        decodeCase<SessionResponse>("session bad user", R"({"session_token":"t","user":{"id":"u"}})", false),
        decodeCase<CurrentUserResponse>("current user", R"({"user":{"id":"u","locale":"ru"}})", true),
        decodeCase<CurrentUserResponse>("current user missing", R"({})", false),
        // UserStatsResponse
        decodeCase<UserStatsResponse>("stats minimal",
                                      R"({"total_words":1,"total_saved_seconds":2,"total_transcripts":3,"today_words":4,
                                          "today_saved_seconds":5,"today_transcripts":6,"today_date":"2026-01-01",
                                          "week_words":7,"week_start":"2025-12-29"})",
                                      true),
        decodeCase<UserStatsResponse>("stats without week_start",
                                      R"({"total_words":1,"total_saved_seconds":2,"total_transcripts":3,"today_words":4,
                                          "today_saved_seconds":5,"today_transcripts":6,"today_date":"d","week_words":7})",
                                      false),
        decodeCase<UserStatsResponse>("stats fractional count",
                                      R"({"total_words":1.5,"total_saved_seconds":2,"total_transcripts":3,"today_words":4,
                                          "today_saved_seconds":5,"today_transcripts":6,"today_date":"d","week_words":7,
                                          "week_start":"w"})",
                                      false),
        decodeCase<UserStatsResponse::LanguageStat>("language stat", R"({"words":3,"count":1})", true),
        decodeCase<UserStatsResponse::LanguageStat>("language stat without count", R"({"words":3})", false),
        decodeCase<WordAnalyticsResponse>("word analytics",
                                          R"({"today_words":1,"lifetime_words":2,"today_saved_seconds":3,"lifetime_saved_seconds":4})",
                                          true),
        decodeCase<WordAnalyticsResponse>("word analytics missing", R"({"today_words":1,"lifetime_words":2,"today_saved_seconds":3})", false),
        // Transcripts
        decodeCase<TranscriptListItem>("item minimal",
                                       R"({"id":"i","status":"ready","language":"ru","mode":"m","raw_text":"r","clean_text":"c","created_at":"t"})",
                                       true),
        decodeCase<TranscriptListItem>("item without clean_text",
                                       R"({"id":"i","status":"ready","language":"ru","mode":"m","raw_text":"r","created_at":"t"})",
                                       false),
        decodeCase<TranscriptListItem>("item latency as text",
                                       R"({"id":"i","status":"s","language":"ru","mode":"m","raw_text":"r","clean_text":"c","created_at":"t","latency_ms":"5"})",
                                       false),
        decodeCase<TranscriptListResponse>("list minimal", R"({"items":[]})", true),
        decodeCase<TranscriptListResponse>("list without items", R"({"next_cursor":"c"})", false),
        decodeCase<TranscriptListResponse>("list with a bad item", R"({"items":[{"id":"i"}]})", false),
        decodeCase<DeltaSyncResponse>("delta minimal", R"({"items":[],"has_more":null})", true),
        decodeCase<DeltaSyncResponse>("delta has_more wrong type", R"({"items":[],"has_more":"yes"})", false),
        decodeCase<TranscriptEnvelope>("envelope",
                                       R"({"transcript":{"id":"i","status":"s","language":"ru","mode":"m","raw_text":"r","clean_text":"c","created_at":"t"}})",
                                       true),
        decodeCase<TranscriptEnvelope>("envelope missing", R"({"transcripts":{}})", false),
        // Offline uploads
        decodeCase<OfflineTranscriptAcknowledgement>("ack minimal", R"({"client_id":"c","stats_recorded":true,"text_stored":false})", true),
        decodeCase<OfflineTranscriptAcknowledgement>("ack without text_stored", R"({"client_id":"c","stats_recorded":true})", false),
        decodeCase<OfflineTranscriptAcknowledgement>("ack flag as number", R"({"client_id":"c","stats_recorded":1,"text_stored":false})", false),
        decodeCase<OfflineTranscriptResponse>("offline response", R"({"acknowledgements":[]})", true),
        decodeCase<OfflineTranscriptResponse>("offline response missing", R"({})", false),
        // Configuration
        decodeCase<ServerSTTConfiguration>("config empty transcription", R"({"transcription":{}})", true),
        decodeCase<ServerSTTConfiguration>("config without transcription", R"({})", false),
        decodeCase<ServerSTTConfiguration>("config transcription null", R"({"transcription":null})", false),
        decodeCase<STTProviderCapability>("provider", R"({"id":"p","title":"P","default_model":"m","models":["m"]})", true),
        decodeCase<STTProviderCapability>("provider without models", R"({"id":"p","title":"P","default_model":"m"})", false),
        decodeCase<STTProviderCapability>("provider model not text", R"({"id":"p","title":"P","default_model":"m","models":[1]})", false),
        // Not an object at all
        decodeCase<TranscriptListResponse>("array body", R"([])", false),
        decodeCase<TranscriptListResponse>("malformed body", R"({"items":)", false),
    };
    // The name is printed on failure, since all rows fail at this same line.
    for (const auto &c : cases)
        EXPECT_EQ(c.decodes(), c.expected) << c.name;
}

TEST(ServiceReplies, SnakeAndCamelKeysFillTheSameField)
{
    // The first call uses the wire spelling first_name and the second the field name firstName;
    // the service style reads both into one field.
    EXPECT_EQ(service<SessionResponse::User>(R"({"id":"u","locale":"ru","first_name":"Анна"})")->firstName, u"Анна"_s);
    EXPECT_EQ(service<SessionResponse::User>(R"({"id":"u","locale":"ru","firstName":"Анна"})")->firstName, u"Анна"_s);
    // Unknown keys are ignored.
    EXPECT_TRUE(service<SessionResponse::User>(R"({"id":"u","locale":"ru","nickname":"x"})").has_value());
}

TEST(ServiceReplies, StatisticsOptionalsAndMaps)
{
    // Three of the optional members are present: avg_wpm, language_stats and daily_word_counts.
    // The others stay out so that their absence can be checked.
    const auto stats = service<UserStatsResponse>(
        R"({"total_words":10,"total_saved_seconds":2,"total_transcripts":3,"today_words":4,"today_saved_seconds":5,
            "today_transcripts":6,"today_date":"2026-01-01","week_words":7,"week_start":"2025-12-29",
            "avg_wpm":120,"language_stats":{"ru":{"words":5,"count":2},"en_US":{"words":1,"count":1}},
            "daily_word_counts":{"2026-01-01":4}})");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalWords, 10);
    // An absent count stays empty and does not become 0, which would read as a real streak of no
    // days.
    EXPECT_EQ(stats->currentStreak, std::nullopt);
    EXPECT_EQ(stats->avgWpm, 120);
    // A fatal check, because the next lines look into the map through this optional.
    ASSERT_TRUE(stats->languageStats);
    // The outer brackets are needed: the macro would otherwise split its arguments at the comma
    // inside the braces. The order is words, then count.
    EXPECT_EQ(stats->languageStats->at(u"ru"_s), (UserStatsResponse::LanguageStat{5, 2}));
    // Member names are converted between snake and camel case, but these keys are data: "en_US"
    // turned into a field name would lose its underscore and no longer name the language.
    EXPECT_EQ(stats->languageStats->count(u"en_US"_s), 1u) << "map keys are not converted";
    EXPECT_EQ(stats->dailyWordCounts->at(u"2026-01-01"_s), 4);
    // A count of 0 is written out; being zero is not the same as being absent.
    EXPECT_EQ(encodeText(UserStatsResponse::LanguageStat{5, 0}, KeyStyle::plain), R"({"words":5,"count":0})");
}

TEST(ServiceReplies, ByteExactEncodings)
{
    // Filled by position: id, locale, email, first name, last name, avatar address. Email and last
    // name are empty, so neither text below has a key for them. A member added or moved in the
    // struct shifts the values here.
    SessionResponse::User user{u"u"_s, u"ru"_s, std::nullopt, u"Анна"_s, std::nullopt, u"https://a/b.png"_s};
    // Kept locally with the field names as keys; absent optionals are left out.
    EXPECT_EQ(encodeText(user, KeyStyle::plain), R"({"id":"u","locale":"ru","firstName":"Анна","avatarUrl":"https://a/b.png"})");
    // Equality after the round trip also shows that the keys left out are read back as empty
    // optionals.
    EXPECT_EQ(decode<SessionResponse::User>(encode(user, KeyStyle::plain), KeyStyle::plain), user);
    // The same record in the other style: the values and their order stay, firstName becomes
    // first_name and avatarUrl becomes avatar_url. Letters outside ASCII and slashes are written
    // as they are, without escapes.
    EXPECT_EQ(encodeText(user, KeyStyle::service), R"({"id":"u","locale":"ru","first_name":"Анна","avatar_url":"https://a/b.png"})");

    // The false flag has to appear in the text, while the empty transcript id leaves no key at
    // all.
    OfflineTranscriptAcknowledgement ack{u"c"_s, true, false, std::nullopt};
    EXPECT_EQ(encodeText(ack, KeyStyle::service), R"({"client_id":"c","stats_recorded":true,"text_stored":false})");
    ack.transcriptId = u"t"_s;
    EXPECT_EQ(encodeText(ack, KeyStyle::service),
              R"({"client_id":"c","stats_recorded":true,"text_stored":false,"transcript_id":"t"})");

    // Eleven values by position, three of them empty, so eight keys are written. The false and the
    // 0 are among those eight: a default-looking value is still sent, and just an empty optional
    // is dropped.
    DeviceRegistrationPayload body{u"D"_s, u"macos"_s, u"Ноутбук"_s, std::nullopt, u"Debian"_s, u"1.0"_s,
                                   false, 0, std::nullopt, std::nullopt, u"Europe/Moscow"_s};
    EXPECT_EQ(encodeText(body, KeyStyle::service),
              R"({"device_id":"D","platform":"macos","device_name":"Ноутбук","os_version":"Debian","app_version":"1.0",)"
              R"("keyboard_enabled":false,"active_input_modes_count":0,"timezone":"Europe/Moscow"})");
}

// Every member filled: decoding and encoding name the same keys in the same (wire) order.
TEST(ServiceReplies, FullRepliesEncodeBackToTheSameText)
{
    // `record` is passed for its type alone; its value is not used. Decoding does not go through
    // `service` here, so a text that cannot be read throws and fails the test instead of giving an
    // empty result.
    auto again = [](auto record, const std::string &text) {
        return encodeText(decodeText<decltype(record)>(text, KeyStyle::service), KeyStyle::service);
    };
    // Holds updated_at and archived_at, which the uploaded transcript below lacks. The rest of the
    // two texts agrees, so they must be kept in step.
    const std::string item =
        R"({"id":"i","status":"ready","language":"ru","mode":"cloud","provider":"groq","model":"m","postprocess_model":"p",)"
        R"("latency_ms":120,"raw_text":"r","clean_text":"c","created_at":"t1","updated_at":"t2","word_count":3,)"
        R"("audio_duration_ms":1500,"saved_time_seconds":2,"source":"macos_app","archived_at":"t3"})";
    const std::string transcript =
        R"({"id":"i","status":"ready","language":"ru","mode":"cloud","provider":"groq","model":"m","postprocess_model":"p",)"
        R"("latency_ms":120,"raw_text":"r","clean_text":"c","created_at":"t1","word_count":3,"audio_duration_ms":1500,)"
        R"("saved_time_seconds":2,"source":"macos_app"})";
    // The texts have to be compact and in the order in which the type writes its members, because
    // they are compared as text. That order belongs to the type: the list reply starts with
    // "items", while the delta reply puts "authoritative" and "protocol_version" before them. The
    // closures refer to `again` by reference, so they must not outlive this test.
    const std::vector<std::pair<std::string, std::function<std::string(const std::string &)>>> cases = {
        {R"({"session_token":"t","user":{"id":"u","locale":"ru","email":"a@b","first_name":"Анна","last_name":"Б","avatar_url":"x"}})",
         [&](const std::string &t) { return again(SessionResponse{}, t); }},
        {R"({"user":{"id":"u","locale":"ru"}})", [&](const std::string &t) { return again(CurrentUserResponse{}, t); }},
        {R"({"total_words":1,"total_saved_seconds":2,"total_transcripts":3,"today_words":4,"today_saved_seconds":5,)"
         R"("today_transcripts":6,"today_date":"2026-01-01","week_words":7,"week_start":"2025-12-29","current_streak":8,)"
         R"("longest_streak":9,"total_active_days":10,"best_day_words":11,"best_day_date":"2025-12-30","total_audio_seconds":12,)"
         R"("avg_wpm":13,"recent_avg_wpm":14,"recent_speech_samples":15,"avg_words_per_session":16,)"
         R"("language_stats":{"en_US":{"words":1,"count":1},"ru":{"words":5,"count":2}},"daily_word_counts":{"2026-01-01":4}})",
         [&](const std::string &t) { return again(UserStatsResponse{}, t); }},
        {R"({"today_words":1,"lifetime_words":2,"today_saved_seconds":3,"lifetime_saved_seconds":4})",
         [&](const std::string &t) { return again(WordAnalyticsResponse{}, t); }},
        {item, [&](const std::string &t) { return again(TranscriptListItem{}, t); }},
        {R"({"items":[)" + item + R"(],"next_cursor":"n","authoritative":true,"sync_checkpoint":"s8:5","protocol_version":2})",
         [&](const std::string &t) { return again(TranscriptListResponse{}, t); }},
        {R"({"authoritative":true,"protocol_version":2,"items":[)" + item + R"(],"sync_token":"s8:6","has_more":false,"next_cursor":"n"})",
         [&](const std::string &t) { return again(DeltaSyncResponse{}, t); }},
        {R"({"transcript":)" + transcript + "}", [&](const std::string &t) { return again(TranscriptEnvelope{}, t); }},
        {R"({"acknowledgements":[{"client_id":"c","stats_recorded":true,"text_stored":false,"transcript_id":"t"}]})",
         [&](const std::string &t) { return again(OfflineTranscriptResponse{}, t); }},
        {R"({"transcription":{"contract_version":1,"default_provider":"groq","availability_verified":true,)"
         R"("supported_languages":["ru","en"],"providers":[{"id":"groq","title":"Groq","default_model":"w","models":["w","x"]}]}})",
         [&](const std::string &t) { return again(ServerSTTConfiguration{}, t); }},
    };
    // A key that the decoder does not know is ignored rather than refused. It shows up here all
    // the same, since its member is then missing from the text that comes back.
    for (const auto &[text, reencode] : cases)
        EXPECT_EQ(reencode(text), text);

    // The upload's transcript has no update or trash time, whatever the reply carries.
    auto withTimes = transcript;
    // size() - 1 is the position of the closing brace, so the text goes in just before it: the
    // object now ends with "source":"macos_app","updated_at":"t2","archived_at":"t3"}.
    withTimes.insert(withTimes.size() - 1, R"(,"updated_at":"t2","archived_at":"t3")");
    // The two added keys are read past as unknown ones, so what comes back is the text from before
    // the insertion.
    EXPECT_EQ(again(TranscriptEnvelope::Transcript{}, withTimes), transcript);
}

TEST(ServiceReplies, TranscriptBecomesASharedSnapshot)
{
    // The id is in upper case and several optional members are left out, so both the change of the
    // id and the empty members can be checked below.
    const auto envelope = service<TranscriptEnvelope>(
        R"({"transcript":{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","status":"ready","language":"ru","mode":"cloud",
            "provider":"groq","latency_ms":120,"raw_text":"сырой","clean_text":"чистый","created_at":"2026-01-01T00:00:00Z",
            "word_count":1,"source":"macos_app"}})");
    ASSERT_TRUE(envelope);
    const auto s = envelope->transcript.sharedSnapshot();
    // An id in UUID form is put in lower case, so copies of one transcript that differ just in the
    // case of the id end up under the same one.
    EXPECT_EQ(s.id, u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s);
    EXPECT_EQ(s.cleanText, u"чистый"_s);
    EXPECT_EQ(s.provider, u"groq"_s);
    EXPECT_EQ(s.latencyMs, 120);
    EXPECT_EQ(s.source, u"macos_app"_s);
    // The condition asks whether the optionals hold something, not what they hold: a deviceOnly
    // set to false would fail here too.
    EXPECT_FALSE(s.updatedAt || s.recordingTimezone || s.deviceOnly || s.stylizations || s.archivedAt);
    // A text passed by the caller takes the place of the reply's clean_text in the snapshot.
    EXPECT_EQ(envelope->transcript.sharedSnapshot(u"замена"_s).cleanText, u"замена"_s);

    auto other = envelope->transcript;
    // Not in UUID form; such an id has to come through as it is, neither dropped nor replaced.
    other.id = u"server-42"_s;
    EXPECT_EQ(other.sharedSnapshot().id, u"server-42"_s);
}

// A listed transcript with every member set: each lands in the member of the same name.
TEST(ServiceReplies, ListedTranscriptBecomesASharedSnapshotMemberByMember)
{
    // The values differ from one another, down to t1, t2 and t3 for the times and 120, 3, 1500 and
    // 2 for the numbers. Two members swapped in the conversion therefore cannot cancel out.
    const auto item = service<TranscriptListItem>(
        R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","status":"ready","language":"ru","mode":"cloud","provider":"groq",
            "model":"m","postprocess_model":"p","latency_ms":120,"raw_text":"r","clean_text":"c","created_at":"t1",
            "updated_at":"t2","word_count":3,"audio_duration_ms":1500,"saved_time_seconds":2,"source":"macos_app",
            "archived_at":"t3"})");
    ASSERT_TRUE(item);
    // Filled by member name and not by position, so that the test itself cannot mix up neighbours
    // of the same type. What is not assigned here, such as recordingTimezone, deviceOnly and
    // stylizations, must be empty in the converted snapshot as well.
    SharedTranscriptSnapshot expected;
    // The lower-case form of the id in the reply; the other values are taken over unchanged.
    expected.id = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;
    expected.createdAt = u"t1"_s;
    expected.updatedAt = u"t2"_s;
    expected.language = u"ru"_s;
    expected.mode = u"cloud"_s;
    expected.provider = u"groq"_s;
    expected.model = u"m"_s;
    expected.postprocessModel = u"p"_s;
    expected.latencyMs = 120;
    expected.rawText = u"r"_s;
    expected.cleanText = u"c"_s;
    expected.status = u"ready"_s;
    expected.wordCount = 3;
    expected.audioDurationMs = 1500;
    expected.savedTimeSeconds = 2;
    expected.source = u"macos_app"_s;
    expected.archivedAt = u"t3"_s;
    EXPECT_TRUE(item->sharedSnapshot() == expected);
    // One snapshot per item: the same item given twice comes out twice, as the conversion does not
    // remove duplicates.
    EXPECT_TRUE(sharedSnapshots({*item, *item}) == std::vector<SharedTranscriptSnapshot>({expected, expected}));

    // The same members of an uploaded transcript, without the update and trash times.
    const auto envelope = decodeText<TranscriptEnvelope>(R"({"transcript":)" + encodeText(*item, KeyStyle::service) + "}",
                                                         KeyStyle::service);
    // `expected` is changed in place from here on, so comparisons with the listed item have to
    // stay above this line. The envelope was made from the whole item, both times included; they
    // are lost because the uploaded transcript has no members for them.
    expected.updatedAt.reset();
    expected.archivedAt.reset();
    EXPECT_TRUE(envelope.transcript.sharedSnapshot() == expected);

    // Records differ when any one member does.
    auto other = *item;
    // A value against an empty optional has to count as a difference, not just two different
    // values.
    other.audioDurationMs.reset();
    EXPECT_NE(other, *item);
    // Starts again from the full item; otherwise the earlier reset would still be there and the
    // next check would pass whatever updatedAt does.
    other = *item;
    other.updatedAt.reset();
    EXPECT_NE(other, *item);
}

TEST(ServiceReplies, ProvidersAndTicketCategories)
{
    // Read together with `all` by index, so entry i here is the identifier of entry i there. A
    // provider added to the enum is covered once it stands at the same place in both lists.
    const char *expected[] = {"openai", "groq", "fireworks", "deepgram", "elevenlabs", "gladia",
                              "assemblyai", "speechmatics", "soniox", "cartesia", "mistral", "revai"};
    using P = DeveloperTranscriptionProvider;
    const P all[] = {P::openAI, P::groq,       P::fireworks,    P::deepgram, P::elevenlabs, P::gladia,
                     P::assemblyai, P::speechmatics, P::soniox, P::cartesia, P::mistral,    P::revai};
    // Stops the build if one list grows without the other, before the loop could read past the end
    // of `expected`.
    static_assert(std::size(all) == std::size(expected));
    for (std::size_t i = 0; i < std::size(all); ++i)
        EXPECT_EQ(developerTranscriptionProviderIdentifier(all[i]), QLatin1String(expected[i]));

    // An enum value on its own is written as a bare JSON string, quotes included, and not as an
    // object or a number.
    EXPECT_EQ(encodeText(SupportTicketCategory::privacy, KeyStyle::service), R"("privacy")");
    EXPECT_EQ(decodeText<SupportTicketCategory>(R"("feature")", KeyStyle::service), SupportTicketCategory::feature);
    // The raw text is matched with its case: "Bug" is refused although "bug" is a category.
    EXPECT_THROW(decodeText<SupportTicketCategory>(R"("Bug")", KeyStyle::service), DecodeError);
    const auto cases = enumAllCases<SupportTicketCategory>();
    // Fatal, because front() and back() below are undefined on an empty container.
    ASSERT_EQ(cases.size(), 5u);
    // The order counts as well as the number: "bug" has to come first and "other" last.
    EXPECT_EQ(enumRaw(cases.front()), u"bug"_s);
    EXPECT_EQ(enumRaw(cases.back()), u"other"_s);
}
