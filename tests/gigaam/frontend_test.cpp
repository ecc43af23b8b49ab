// Log-mel front, tokenizer, model bundle, configuration and errors, audio loader.

#include "mediafixtures.h"
#include "testutil.h"

#include "gigaam/bundle.h"
#include "gigaam/tensorlayer.h"
#include "gigaam/mel.h"
#include "gigaam/tokenizer.h"

#include <speech/audio.h>

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <iterator>

using namespace gigaam;
using namespace tensor;
using speech::AudioBuffer;
namespace AudioLoader = speech::AudioLoader;
using gigaam::test::TempDir;

namespace {

// Stores the values as headerless 32-bit floats in the machine's own byte order, so the file is
// exactly four bytes per value and the element count can be told from its size alone.
void writeFloats(const std::filesystem::path &path, const std::vector<float> &v)
{
    test::writeBytes(path, std::string(reinterpret_cast<const char *>(v.data()), v.size() * 4));
}

// Writes the two files a MelSpectrogramProcessor is built from. The default counts are the valid
// ones: 320 window samples and 64 bands of 161 frequency bins. The error tests pass other counts
// to get files that are well formed but of the wrong size.
void writeMelAssets(const std::filesystem::path &dir, size_t windowCount = 320, size_t fbCount = 64 * 161)
{
    std::vector<float> window(windowCount);
    // The divisor stays 320 whatever windowCount is, so a 319-value window is the right curve cut
    // short. The curve is the periodic Hann form: it is 0 at sample 0 and 1 at sample 160, and has
    // no second zero at the end.
    for (size_t i = 0; i < windowCount; ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / 320.0));
    std::vector<float> fb(fbCount, 0.0f);
    // Rows are bands, and band m takes the single bin 2m + 1: band 0 reads bin 1 and band 63 reads
    // bin 127, which is below 161. A row is filled only if it fits whole. With 10303 values the
    // last row would need 10304, so band 63 stays zero and no write leaves the vector.
    for (size_t m = 0; m < 64 && (m + 1) * 161 <= fbCount; ++m)
        fb[m * 161 + m * 2 + 1] = 1.0f;
    writeFloats(dir / "hann_window.f32.bin", window);
    writeFloats(dir / "mel_filterbank_mel_freq.f32.bin", fb);
}

// Float samples are stored without quantizing, which lets tests compare the loaded values for
// equality. The ASSERT inside returns from this helper only; the calling test runs on unless it
// checks for a fatal failure itself.
void writeWav(const std::filesystem::path &path, int rate, int channels, const std::vector<float> &interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // The count is in frames, not values: 96000 interleaved stereo floats are 48000 frames. The
    // length of the input must be a multiple of the channel count, as the division drops a
    // remainder.
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels)));
    sf_close(f);
}

// A CAF file (its format stores the rate as a 64-bit float) whose format reports `rate` Hz.
void writeCafAtRate(const std::filesystem::path &path, double rate, const std::vector<float> &mono)
{
    // SF_INFO holds the rate as an int, so a rate such as 16000.4 cannot be asked for. The file is
    // therefore written at 16000 and its rate field replaced afterwards; the samples and their
    // number stay the same.
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, mono.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(f);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // A CAF file has an 8-byte header followed by its description chunk, hence offset 8. The
    // chunk's own 12-byte header comes next, which puts the rate at bytes 20 to 27. The check
    // stops the patch from landing elsewhere.
    const size_t desc = bytes.find("desc");
    ASSERT_EQ(desc, 8u);
    uint64_t bits;
    // The double's bits are copied into an integer so that the shifts below give the same byte
    // order on any host. For 16000.0 the bits are 0x40CF400000000000, so the first byte written is
    // 0x40 and the second 0xCF.
    std::memcpy(&bits, &rate, sizeof bits);
    for (int i = 0; i < 8; ++i) // big-endian, after the chunk's type and 64-bit size
        bytes[desc + 12 + static_cast<size_t>(i)] = static_cast<char>((bits >> (56 - 8 * i)) & 0xff);
    test::writeBytes(path, bytes);
}

// Writes 16-bit PCM in a Matroska container: a format libsndfile does not read, so the loader
// must take its FFmpeg path.
void writeMatroskaPcm(const std::filesystem::path &path, int rate, int channels, const std::vector<int16_t> &interleaved)
{
    // Goes through FFmpeg's full order for writing: container, encoder, stream, open file, header,
    // packets, trailer, close. The guards free the objects in reverse order, also when an ASSERT
    // leaves the function early.
    AVFormatContext *format = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str()), 0);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> formatGuard(format, avformat_free_context);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    ASSERT_NE(codec, nullptr);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // avcodec_free_context takes the address of the pointer and clears it, so the guard holds
    // &ctx, not ctx. The variable must be declared before its guard to outlive it. The packet and
    // the frame below follow the same pattern.
    std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> ctxGuard(&ctx, avcodec_free_context);
    ctx->sample_rate = rate;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, channels);
    // One tick is one sample frame, so a frame's timestamp can be its index in the input.
    ctx->time_base = {1, rate};
    ASSERT_GE(avcodec_open2(ctx, codec, nullptr), 0);
    AVStream *stream = avformat_new_stream(format, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, ctx), 0);
    stream->time_base = ctx->time_base;
    ASSERT_GE(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    // The muxer may replace the stream's time base while writing the header. Packets must be
    // rescaled to whatever stands there afterwards, not to the value set above.
    ASSERT_GE(avformat_write_header(format, nullptr), 0);
    AVPacket *packet = av_packet_alloc();
    std::unique_ptr<AVPacket *, void (*)(AVPacket **)> packetGuard(&packet, av_packet_free);
    AVFrame *frame = av_frame_alloc();
    std::unique_ptr<AVFrame *, void (*)(AVFrame **)> frameGuard(&frame, av_frame_free);
    // Takes packets until the encoder has none ready, which is how the loop ends both between
    // frames and after the last one. Matroska normally counts in milliseconds, so at 16000 Hz a
    // timestamp of 1024 ticks becomes 64.
    auto flush = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ASSERT_GE(av_interleaved_write_frame(format, packet), 0);
        }
    };
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    // Feeds at most 1024 sample frames a round. For 8000 frames that makes seven full rounds, 7168
    // frames, and a last one of 832.
    for (size_t at = 0; at < frames; at += 1024) {
        const int n = static_cast<int>(std::min<size_t>(1024, frames - at));
        // av_frame_unref at the end of the round resets the frame, so its size, format, rate and
        // layout are set again each time. They must be in place before av_frame_get_buffer, which
        // works out the allocation from them.
        frame->nb_samples = n;
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = rate;
        ASSERT_GE(av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout), 0);
        ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
        // S16 is a packed format: both channels of a stereo frame lie interleaved in data[0], and
        // one copy moves them all.
        std::memcpy(frame->data[0], interleaved.data() + at * static_cast<size_t>(channels),
                    static_cast<size_t>(n * channels) * sizeof(int16_t));
        frame->pts = static_cast<int64_t>(at);
        ASSERT_GE(avcodec_send_frame(ctx, frame), 0);
        av_frame_unref(frame);
        flush();
    }
    // A null frame tells the encoder that the input has ended, and the second flush collects what
    // it still held. The trailer must follow the last packet, and the file must still be open when
    // it is written.
    avcodec_send_frame(ctx, nullptr);
    flush();
    ASSERT_GE(av_write_trailer(format), 0);
    avio_closep(&format->pb);
}

} // namespace

// ---- Mel -------------------------------------------------------------------------------

TEST(Mel, FrameCountsAndSilence)
{
    TempDir dir;
    writeMelAssets(dir.path());
    MelSpectrogramProcessor mel(MelSpectrogramConfig{}, dir.path());
    EXPECT_EQ(mel.nFreqs(), 161);
    struct Case {
        int64_t samples, frames;
    };
    // The counts fit 1 + (samples - 320) / 160 in whole numbers: 479 samples give 1 frame, 480
    // give 2, and 320000 give 1 + 319680 / 160 = 1999. A last part too short for a full step adds
    // no frame.
    for (Case c : {Case{320, 1}, Case{479, 1}, Case{480, 2}, Case{320000, 1999}}) {
        MelFeatures f = mel.features(std::vector<float>(static_cast<size_t>(c.samples), 0.0f));
        EXPECT_EQ(f.frameCount, c.frames) << c.samples;
        EXPECT_EQ(f.shape, (std::vector<int64_t>{1, 64, c.frames}));
        EXPECT_EQ(f.values.size(), static_cast<size_t>(64 * c.frames));
        for (float v : f.values)
            ASSERT_NEAR(v, -20.7232658f, 1e-5f); // ln(1e-9): silence is clamped
    }
    EXPECT_EQ(MelSpectrogramConfig{}.frameCount(320000), 1999);
    MelSpectrogramConfig centred;
    // The configuration can count centred frames, 1 + 320000 / 160 = 2001, although a processor
    // built with this setting is refused, as ConstructionErrorTable shows.
    centred.center = true;
    EXPECT_EQ(centred.frameCount(320000), 2001);

    // One sample below the window length is an error, not a result with zero frames.
    GigaAMError e = test::catchError([&] { mel.compute(std::vector<float>(319, 0.0f)); });
    EXPECT_EQ(e.kind(), GigaAMError::Kind::invalidArguments);
    EXPECT_EQ(e.text(), "Audio is shorter than winLength: samples=319, winLength=320");
    // Loud input saturates at ln(1e9).
    std::vector<float> loud(320, 1e6f);
    // The window turns a constant 1e6 into a magnitude of 80 * 1e6 = 8e7 in bin 1, the one bin
    // that band 0 reads. Its power, 6.4e15, lies far above the upper bound of 1e9, so the
    // logarithm must come out as that of the bound.
    std::vector<std::vector<float>> rows = mel.compute(loud);
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_NEAR(rows[0][0], std::log(1e9f), 1e-4f);
}

TEST(Mel, MatchesReferenceFeatures)
{
    // The folder supplies the window and filterbank as well as the audio and the expected
    // features, so the comparison does not depend on the simplified assets of writeMelAssets.
    const auto folder = test::fixturesDir() / "small_model";
    GigaAMTensorStore expected(folder / "expected.safetensors");
    Tensor audio = expected.array("audio");
    Tensor reference = expected.array("mel");
    MelSpectrogramProcessor mel(MelSpectrogramConfig{}, folder);
    MelFeatures f = mel.features(std::vector<float>(audio.data(), audio.data() + audio.size()));
    // Must be fatal: the next line reads reference.size() values from both arrays.
    ASSERT_EQ(static_cast<int64_t>(f.values.size()), reference.size());
    EXPECT_LT(test::relativeError(f.values.data(), reference.data(), reference.size()), 1e-4);
}

TEST(Mel, ConstructionErrorTable)
{
    TempDir dir;
    {
        MelSpectrogramConfig c;
        c.center = true;
        // The folder does not exist, yet the error is about the configuration. This pins the
        // order: settings are checked before any file is looked for.
        GigaAMError e = test::catchError([&] { MelSpectrogramProcessor(c, dir / "nowhere"); });
        EXPECT_EQ(e.kind(), GigaAMError::Kind::notImplemented);
        EXPECT_EQ(e.description(), "Not implemented yet: MelSpectrogram.center=true is not implemented");
        c.center = false;
        c.nFFT = 400;
        EXPECT_EQ(test::catchError([&] { MelSpectrogramProcessor(c, dir / "nowhere"); }).text(),
                  "nFFT != winLength is not implemented");
    }
    // With both files absent the window is the one reported, so it is read first. The cases below
    // rely on that order: each has a valid window before it can reach a filterbank error.
    GigaAMError missing = test::catchError([&] { MelSpectrogramProcessor(MelSpectrogramConfig{}, dir.path()); });
    EXPECT_EQ(missing.kind(), GigaAMError::Kind::fileNotFound);
    EXPECT_EQ(missing.text(), (dir / "hann_window.f32.bin").string());

    writeMelAssets(dir.path(), 319);
    EXPECT_EQ(test::catchError([&] { MelSpectrogramProcessor(MelSpectrogramConfig{}, dir.path()); }).text(),
              "Invalid hann window size: 319, expected 320");
    writeMelAssets(dir.path(), 320, 64 * 161 - 1);
    EXPECT_EQ(test::catchError([&] { MelSpectrogramProcessor(MelSpectrogramConfig{}, dir.path()); }).text(),
              "Invalid mel filterbank size: 10303, expected 10304");
    writeMelAssets(dir.path());
    // 41218 bytes are 10304 floats and two bytes more. The broken size is reported as such, ahead
    // of any comparison of the element count.
    test::writeBytes(dir / "mel_filterbank_mel_freq.f32.bin", std::string(41218, '\0'));
    EXPECT_EQ(test::catchError([&] { MelSpectrogramProcessor(MelSpectrogramConfig{}, dir.path()); }).text(),
              "Float32 binary size is not divisible by 4: " + (dir / "mel_filterbank_mel_freq.f32.bin").string());
    test::writeBytes(dir / "empty.bin", "");
    // Zero bytes are divisible by four, so the reader itself accepts an empty file; the count
    // checks in the constructor are what refuse one as an asset.
    EXPECT_TRUE(MelSpectrogramProcessor::loadFloat32File(dir / "empty.bin").empty());
}

// ---- Tokenizer -------------------------------------------------------------------------

TEST(Tokenizer, DecodeTable)
{
    SentencePieceTokenizer::VocabularyFile v;
    // A piece's position is its id. The bytes E2 96 81 are the marker that decodes to a space. The
    // literal of piece 5 is split before "a" because a hex escape takes in every hex digit that
    // follows, and "a" is one.
    v.pieces = {"<unk>", "<s>", "</s>", "\xE2\x96\x81При", "вет", "\xE2\x96\x81\xE2\x96\x81" "a", "<unk>", "x\xE2\x96\x81"};
    v.unkId = 0;
    v.bosId = 1;
    v.eosId = 2;
    SentencePieceTokenizer tok(v);
    struct Case {
        std::vector<int64_t> ids;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{3, 4}, "Привет"},
        {{5}, " a"},                                   // one leading space only is removed
        {{0}, "\xE2\x81\x87 "},                        // unk at the start
        {{3, 0, 4}, "При \xE2\x81\x87 вет"},
        {{3, 6}, "При \xE2\x81\x87 "},                 // any piece spelled <unk>
        {{1, 4, 2}, "вет"},                            // bos and eos append nothing
        {{7, 7}, "x x "},                              // trailing spaces stay
    };
    for (const Case &c : cases)
        EXPECT_EQ(tok.decode(c.ids), c.text);
    // A bad id fails the whole call, even after a valid one; no partial text is returned. Id 8 is
    // the first one past eight pieces.
    GigaAMError e = test::catchError([&] { tok.decode({3, 8}); });
    EXPECT_EQ(e.text(), "Token id out of vocabulary range: 8, vocab size: 8");
    EXPECT_EQ(test::catchError([&] { tok.decode({-1}); }).text(), "Token id out of vocabulary range: -1, vocab size: 8");
    // Looking up a single piece is more lenient than decode: an id out of range gives no value
    // instead of an error. The begin marker gives none either, while the unknown piece returns its
    // spelling.
    EXPECT_EQ(tok.piece(0), std::optional<std::string>("<unk>"));
    EXPECT_FALSE(tok.piece(1));
    EXPECT_FALSE(tok.piece(8));
    EXPECT_EQ(tok.vocabSize(), 8);
}

TEST(Tokenizer, LoadsVocabularyBesideModelFile)
{
    TempDir dir;
    EXPECT_EQ(test::catchError([&] { SentencePieceTokenizer{std::nullopt}; }).text(),
              "SentencePieceTokenizer requires tokenizer.model URL");
    // The path given is that of the model file, but the error names the vocabulary file next to
    // it, as that is the one being read.
    GigaAMError missing = test::catchError([&] { SentencePieceTokenizer(dir / "tokenizer.model"); });
    EXPECT_EQ(missing.kind(), GigaAMError::Kind::fileNotFound);
    EXPECT_EQ(missing.text(), (dir / "tokenizer_vocab.json").string() + ".");

    // A null id counts as not set, and keys the reader does not know are ignored.
    test::writeBytes(dir / "tokenizer_vocab.json",
                     R"({"pieces": ["a", "b", "c"], "unk_id": null, "bos_id": 2, "extra": true})");
    SentencePieceTokenizer tok(dir / "tokenizer.model"); // the model file itself need not exist
    EXPECT_EQ(tok.vocabSize(), 3);
    EXPECT_FALSE(tok.unkId());
    EXPECT_EQ(tok.bosId(), 2);
    EXPECT_EQ(tok.decode({2, 0}), "a");
    // An id equal to the piece count fails even when it would be a special id.
    test::writeBytes(dir / "tokenizer_vocab.json", R"({"pieces": ["a"], "eos_id": 1})");
    EXPECT_THROW(SentencePieceTokenizer(dir / "tokenizer.model").decode({1}), GigaAMError);

    test::writeBytes(dir / "tokenizer_vocab.json", R"({"unk_id": 0})");
    EXPECT_THROW(SentencePieceTokenizer(dir / "tokenizer.model"), nlohmann::json::exception);
    test::writeBytes(dir / "tokenizer_vocab.json", R"({"pieces": ["a"], "unk_id": "zero"})");
    EXPECT_THROW(SentencePieceTokenizer(dir / "tokenizer.model"), nlohmann::json::exception);
    // The value is 2^64 - 1, one that a plain conversion to int64_t would turn into -1. It must be
    // refused, not stored as an id no piece can have.
    test::writeBytes(dir / "tokenizer_vocab.json", R"({"pieces": ["a"], "eos_id": 18446744073709551615})");
    EXPECT_THROW(SentencePieceTokenizer(dir / "tokenizer.model"), nlohmann::json::out_of_range);
}

// ---- Bundle and configuration ----------------------------------------------------------

namespace {
// A complete manifest that the tests alter one field at a time. The "unknown" entry is there on
// purpose: reading must tolerate it and writing must leave it out.
nlohmann::json manifestJson()
{
    return {{"name", "gigaam-v3"}, {"bundle_id", "b"}, {"source_model", "src"}, {"source_revision", "rev"},
            {"architecture", "conformer"}, {"precision", "fp16"}, {"runtime", "cpu"}, {"sample_rate", 16000},
            {"channels", 1}, {"weights_file", "weights.fp16.safetensors"}, {"tokenizer_file", "tokenizer.model"},
            {"target_platforms", {"linux"}}, {"unknown", 5}};
}
} // namespace

TEST(Bundle, OpensFolderAndResolvesFiles)
{
    TempDir dir;
    test::writeBytes(dir / "manifest.json", manifestJson().dump());
    ModelBundle bare(dir.path());
    EXPECT_EQ(bare.directory(), dir.path());
    EXPECT_EQ(bare.manifest().sampleRate, 16000);
    EXPECT_FALSE(bare.weightsURL()); // missing files are not errors here
    EXPECT_FALSE(bare.tokenizerURL());

    test::writeBytes(dir / "weights.fp16.safetensors", "x");
    test::writeBytes(dir / "tokenizer.model", "x");
    ModelBundle full(dir.path());
    EXPECT_EQ(full.weightsURL(), dir / "weights.fp16.safetensors");
    EXPECT_EQ(full.tokenizerURL(), dir / "tokenizer.model");

    // An absent key and an explicit null mean the same for this optional field, and neither is
    // written back as null.
    for (const char *drop : {"tokenizer_file", "null"}) {
        nlohmann::json m = manifestJson();
        if (std::string(drop) == "null")
            m["tokenizer_file"] = nullptr;
        else
            m.erase(drop);
        test::writeBytes(dir / "manifest.json", m.dump());
        EXPECT_FALSE(ModelBundle(dir.path()).tokenizerURL()) << drop;
        EXPECT_FALSE(ModelBundle(dir.path()).manifest().toJson().contains("tokenizer_file"));
    }
    nlohmann::json m = manifestJson();
    // Unlike the tokenizer file, this key is required.
    m.erase("target_platforms");
    test::writeBytes(dir / "manifest.json", m.dump());
    EXPECT_THROW(ModelBundle{dir.path()}, nlohmann::json::exception);
    m = manifestJson();
    // A number given as text is not converted.
    m["sample_rate"] = "16000";
    test::writeBytes(dir / "manifest.json", m.dump());
    EXPECT_THROW(ModelBundle{dir.path()}, nlohmann::json::exception);
    test::writeBytes(dir / "manifest.json", "{not json");
    EXPECT_THROW(ModelBundle{dir.path()}, nlohmann::json::exception);
    // Integers past int64_t are refused, not wrapped to a negative rate.
    for (const char *key : {"sample_rate", "channels"}) {
        // The number is replaced in the serialized text. dump() without an indent puts no space
        // after the colon, which the search relies on, and the value ends at the next comma or
        // closing brace.
        std::string text = manifestJson().dump();
        const std::string field = std::string("\"") + key + "\":";
        const size_t at = text.find(field) + field.size();
        text.replace(at, text.find_first_of(",}", at) - at, "18446744073709551615");
        test::writeBytes(dir / "manifest.json", text);
        EXPECT_THROW(ModelBundle{dir.path()}, nlohmann::json::out_of_range) << key;
    }

    // Encoded keys come in the manifest's order.
    std::string encoded = GigaAMManifest::fromJson(manifestJson()).toJson().dump();
    // A plain nlohmann::json object sorts its keys, which would put "bundle_id" before "name" and
    // "target_platforms" before "weights_file". Both checks hold only if the order is kept
    // deliberately.
    EXPECT_LT(encoded.find("\"name\""), encoded.find("\"bundle_id\""));
    EXPECT_LT(encoded.find("\"weights_file\""), encoded.find("\"target_platforms\""));
    EXPECT_EQ(encoded.find("unknown"), std::string::npos);
}

TEST(Bundle, FolderErrors)
{
    TempDir dir;
    GigaAMError e = test::catchError([&] { ModelBundle(dir / "missing"); });
    EXPECT_EQ(e.kind(), GigaAMError::Kind::modelDirectoryNotFound);
    // A regular file in the folder's place is reported like a missing folder.
    test::writeBytes(dir / "file", "x");
    EXPECT_EQ(test::catchError([&] { ModelBundle(dir / "file"); }).kind(), GigaAMError::Kind::modelDirectoryNotFound);
    GigaAMError noManifest = test::catchError([&] { ModelBundle(dir.path()); });
    EXPECT_EQ(noManifest.kind(), GigaAMError::Kind::manifestNotFound);
    EXPECT_EQ(noManifest.text(), (dir / "manifest.json").string());
}

TEST(Bundle, NamedFilesStayInsideTheFolder)
{
    // The model folder is nested so that the file above it exists. The refusals below therefore
    // come from where the name leads, not from a file that is not there.
    TempDir root;
    const std::filesystem::path dir = root / "model";
    std::filesystem::create_directories(dir / "sub");
    test::writeBytes(root / "outside.safetensors", "x");
    test::writeBytes(dir / "sub" / "w.safetensors", "x");
    struct Case {
        const char *name;
        bool inside;
    };
    // The empty name and "sub/.." both lead to the folder itself, which is not a file inside it.
    // "sub/../../outside.safetensors" starts inside and leaves later, so looking at the first
    // component is not enough. Joining an absolute path with operator/ discards the folder
    // altogether.
    const Case cases[] = {
        {"sub/w.safetensors", true},
        {"./sub/w.safetensors", true},
        {"", false},
        {"../outside.safetensors", false},
        {"sub/../../outside.safetensors", false},
        {"sub/..", false},
        {"/etc/passwd", false},
    };
    for (const char *key : {"weights_file", "tokenizer_file"}) {
        for (const Case &c : cases) {
            nlohmann::json m = manifestJson();
            m[key] = c.name;
            test::writeBytes(dir / "manifest.json", m.dump());
            if (c.inside) {
                ModelBundle bundle(dir);
                const auto url = std::string(key) == "weights_file" ? bundle.weightsURL() : bundle.tokenizerURL();
                // Paths compare component by component, so "./sub/w.safetensors" must come back as
                // written, not normalized.
                EXPECT_EQ(url, dir / c.name) << key << " " << c.name;
            } else {
                EXPECT_EQ(test::catchError([&] { ModelBundle{dir}; }).kind(), GigaAMError::Kind::invalidManifest)
                    << key << " " << c.name;
            }
        }
    }
}

TEST(Errors, Descriptions)
{
    struct Case {
        GigaAMError error;
        const char *description;
    };
    const Case cases[] = {
        {GigaAMError::fileNotFound("x"), "File not found: x"},
        {GigaAMError::modelDirectoryNotFound("x"), "Model directory not found: x"},
        {GigaAMError::manifestNotFound("x"), "Model manifest not found: x"},
        {GigaAMError::weightsNotFound("x"), "Model weights not found: x"},
        {GigaAMError::tokenizerNotFound("x"), "Tokenizer not found: x"},
        {GigaAMError::invalidManifest("x"), "Invalid manifest: x"},
        {GigaAMError::invalidArguments("x"), "Invalid arguments: x"},
        {GigaAMError::notImplemented("x"), "Not implemented yet: x"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.error.what(), c.description);
}

// ---- Audio loader ----------------------------------------------------------------------

TEST(AudioLoader, DirectPathAndDownmix)
{
    TempDir dir;
    std::vector<float> mono(1000);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    writeWav(dir / "mono.wav", 16000, 1, mono);
    AudioBuffer a = AudioLoader::load(dir / "mono.wav", 16000);
    EXPECT_EQ(a.sampleRate, 16000);
    // Equality without tolerance shows that a file already at the requested rate is not passed
    // through a resampler.
    EXPECT_EQ(a.samples, mono);

    std::vector<float> stereo;
    // The channels differ, so keeping one of them or adding them without halving would fail. Frame
    // 100 holds 0.5 and 0.1 and must load as 0.3.
    for (size_t i = 0; i < 500; ++i) {
        stereo.push_back(0.5f);
        stereo.push_back(static_cast<float>(i) / 1000.0f);
    }
    writeWav(dir / "stereo.wav", 16000, 2, stereo);
    AudioBuffer s = AudioLoader::load(dir / "stereo.wav", 16000);
    ASSERT_EQ(s.samples.size(), 500u);
    for (size_t i = 0; i < 500; ++i)
        EXPECT_FLOAT_EQ(s.samples[i], 0.5f / 2 + static_cast<float>(i) / 1000.0f / 2);

    writeWav(dir / "empty.wav", 16000, 1, {});
    EXPECT_TRUE(AudioLoader::load(dir / "empty.wav", 16000).samples.empty());
}

TEST(AudioLoader, ResamplesAndReportsErrors)
{
    TempDir dir;
    std::vector<float> stereo(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        stereo[2 * i] = stereo[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
    writeWav(dir / "48k.wav", 48000, 2, stereo);
    AudioBuffer r = AudioLoader::load(dir / "48k.wav", 16000);
    EXPECT_EQ(r.sampleRate, 16000);
    EXPECT_NEAR(static_cast<double>(r.samples.size()), 16000.0, 16.0);
    // The tone survives: its level in the middle is that of the source.
    double energy = 0;
    // Leaves out a quarter second at each end, where the resampler's edges could disturb the
    // level. A sine of amplitude 0.5 has a mean square of 0.5 * 0.5 / 2 = 0.125, and two equal
    // channels average to the same signal.
    for (size_t i = 4000; i < 12000; ++i)
        energy += r.samples[i] * r.samples[i];
    EXPECT_NEAR(energy / 8000.0, 0.125, 0.01);

    GigaAMError e = test::catchError([&] { AudioLoader::load(dir / "none.wav", 16000); });
    EXPECT_EQ(e.description(), "File not found: " + (dir / "none.wav").string());
    test::writeBytes(dir / "garbage.wav", std::string(100, 'x'));
    EXPECT_THROW(AudioLoader::load(dir / "garbage.wav", 16000), std::runtime_error);
}

// The direct path compares the file's rate rounded to the nearest integer with the requested
// one: 16,000.4 Hz is read sample for sample, 16,000.6 Hz goes through the resampler.
TEST(AudioLoader, FileRateIsRoundedBeforeTheDirectPath)
{
    struct Case {
        double rate;
        bool direct;
    };
    const Case cases[] = {
        {16000.0, true}, {16000.4, true}, {15999.6, true}, {16000.6, false}, {15999.4, false}, {48000.0, false},
    };
    TempDir dir;
    std::vector<float> mono(16000);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const std::filesystem::path path = dir / (std::to_string(c.rate) + ".caf");
        writeCafAtRate(path, c.rate, mono);
        // A failed ASSERT in the helper ends the helper only, so the test has to stop here before
        // it loads a file that may be incomplete.
        if (HasFatalFailure())
            return;
        const AudioBuffer loaded = AudioLoader::load(path, 16000);
        EXPECT_EQ(loaded.sampleRate, 16000);
        if (c.direct) {
            EXPECT_EQ(loaded.samples, mono);
        } else {
            // The sample comparison is what tells the paths apart near the limit: at 16000.6 Hz
            // the expected length is about 15999.4, within the tolerance of the direct path's
            // 16000. At 48000 Hz it is about 5333.
            EXPECT_NE(loaded.samples, mono);
            EXPECT_NEAR(static_cast<double>(loaded.samples.size()), 16000.0 * 16000.0 / c.rate, 16.0);
        }
    }
}

// A container only FFmpeg reads is the application's to decode: the engines' loader refuses it
// and never opens the media module.
TEST(AudioLoader, RefusesWhatLibsndfileCannotRead)
{
    TempDir dir;
    std::vector<int16_t> stereo;
    for (int i = 0; i < 8000; ++i) {
        stereo.push_back(8192);
        stereo.push_back(static_cast<int16_t>(i % 4096));
    }
    writeMatroskaPcm(dir / "stereo.mka", 16000, 2, stereo);
    if (HasFatalFailure())
        return;
    // Confirms the premise first. If libsndfile could open this file, a failure below would say
    // nothing about how the loader treats files it cannot read.
    SF_INFO info{};
    SNDFILE *probe = sf_open((dir / "stereo.mka").c_str(), SFM_READ, &info);
    ASSERT_EQ(probe, nullptr) << "libsndfile reads the fixture";
    EXPECT_THROW(AudioLoader::load(dir / "stereo.mka", 16000), std::runtime_error);
}

// Every format libsndfile reads decodes to the phrase's length (AAC and WebM are refused); a
// header claiming more frames than the file holds, or an Ogg stream cut short, is refused before
// its samples are held, and the file is left as it was.
TEST(AudioLoader, EveryFormatAndLengthsTheFileCannotHold)
{
    namespace media = vesko::test::media;
    TempDir dir;
    for (const media::KindInfo &kind : media::allKinds()) {
        SCOPED_TRACE(kind.name);
        const QByteArray bytes = media::phrase(kind.kind, 0.5, 16000, 2);
        // An empty result is excused for MP3 alone; for the other kinds the next check fails the
        // test.
        if (bytes.isEmpty() && kind.kind == media::Kind::mp3)
            continue; // no MP3 encoder on this system
        ASSERT_FALSE(bytes.isEmpty());
        const std::filesystem::path path = dir / (std::string("phrase.") + kind.extension);
        test::writeBytes(path, bytes.toStdString());
        if (kind.kind == media::Kind::m4a || kind.kind == media::Kind::webm) {
            EXPECT_THROW(AudioLoader::load(path, 16000), std::runtime_error);
            continue;
        }
        // Half a second at 16000 Hz is 8000 samples after the downmix, and the bounds leave room
        // on both sides of that.
        const AudioBuffer loaded = AudioLoader::load(path, 16000);
        // Lossy coders add their priming and padding: a few thousand samples at most.
        EXPECT_GE(loaded.samples.size(), 7000u);
        EXPECT_LE(loaded.samples.size(), 12000u);
    }

    // How each reads: a FLAC's claimed length is refused, a WAV data chunk's is cut to what the
    // file holds (the phrase reads whole), a CAF whose chunk claims more than the file holds is
    // one libsndfile will not open (the application's FFmpeg decoder reads it), a cut Ogg
    // stream's unknown length is refused.
    const char *tooLong = "Invalid arguments: Failed to allocate source audio buffer";
    const char *whole = "16000 samples";
    const char *unread = "decoder: Cannot read audio";
    const std::map<std::string, const char *> outcomes{
        {"claims.flac", tooLong}, {"claims-f32.caf", unread}, {"claims-s16.caf", unread},
        {"claims.wav", whole},    {"cut.ogg", tooLong},       {"cut.opus", tooLong},
    };
    for (const media::HostileFile &c : media::hostileFiles(2)) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir / c.name;
        test::writeBytes(path, c.bytes.toStdString());
        std::string outcome;
        const qint64 rise = media::peakRiseWhile(
            [&] {
                // The prefix records which handler caught the error. std::exception comes last
                // because it would also take the types above it; an allocation failure ends there
                // as "other: " and matches none of the expected outcomes.
                try {
                    outcome = std::to_string(AudioLoader::load(path, 16000).samples.size()) + " samples";
                } catch (const GigaAMError &e) {
                    outcome = e.description();
                } catch (const std::runtime_error &e) {
                    outcome = std::string("decoder: ") + e.what();
                } catch (const std::exception &e) {
                    outcome = std::string("other: ") + e.what();
                }
            },
            100u << 20);
        // at() throws for a name the table lacks, so a file added to the fixtures needs an outcome
        // here too.
        const std::string expected = outcomes.at(c.name);
        // Only the beginning is compared, so a message may go on with details after the expected
        // text.
        EXPECT_EQ(outcome.substr(0, expected.size()), expected);
        // A negative rise means nothing was measured. Without this check it would pass the upper
        // limit below.
        ASSERT_GE(rise, 0) << "the resident high-water mark cannot be reset here";
        EXPECT_LT(rise, qint64(100) << 20);
        // The temporary stream lives until the end of the full expression, long enough for the
        // string to be built from its buffer.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf()), std::istreambuf_iterator<char>()), c.bytes.toStdString());
    }
}
