/*
 * Carries audio or ready features through the whole model to token ids, text and timed words. The
 * constructor loads the parts from one bundle and refuses a bundle without weights or tokenizer.
 * The recognizing entries end in transcribeTimed, which checks the features, encodes them, decodes
 * greedily and turns the tokens into text. The decoder's step trace, which keeps the frame of each
 * token, goes to assembleWords for the word times. The sample-based entry computes the features
 * first.
 */
#include "gigaam/tensorlayer.h"
#include "gigaam/model.h"

#include <chrono>
#include <limits>

namespace gigaam {

namespace {

double nowSeconds()
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()) /
        1e9;
}

// Length in bytes of a tab or Unicode space separator (Zs) at s[i], or 0.
size_t spaceAt(const std::string &s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t')
        return 1;
    // The two-byte separator is tested before the bound below, so that it is still found in the
    // last two bytes of the string.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0)
        return 2; // U+00A0
    if (i + 2 >= s.size())
        return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]), c2 = static_cast<unsigned char>(s[i + 2]);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80)
        return 3; // U+1680
    if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xAF))
        return 3; // U+2000..U+200A, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F)
        return 3; // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80)
        return 3; // U+3000
    return 0;
}

// Scans whole UTF-8 characters, so that a byte inside a longer character is not taken for a
// separator. For " a b " begin is 1 and lastNonSpace ends at 4, so substr(1, 3) returns "a b"; a
// string of separators alone gives an empty one.
std::string trimSpaces(const std::string &s)
{
    size_t begin = 0;
    while (begin < s.size()) {
        size_t n = spaceAt(s, begin);
        if (!n)
            break;
        begin += n;
    }
    size_t end = s.size();
    // Walk back over trailing separators by scanning forward from begin.
    size_t lastNonSpace = begin;
    for (size_t i = begin; i < s.size();) {
        size_t n = spaceAt(s, i);
        if (n) {
            i += n;
            continue;
        }
        // The lead byte tells the character's length; a stray continuation byte counts as one. A
        // character cut off at the end would push i past the string, hence the min.
        size_t len = 1;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        i += len;
        lastNonSpace = std::min(i, s.size());
    }
    end = lastNonSpace;
    return s.substr(begin, end > begin ? end - begin : 0);
}

const std::string kWordMark = "\xE2\x96\x81";

} // namespace

// Joins pieces into words and times them, with s the seconds per encoder frame. b and c are the
// first and last frame of the current word, and the end is exclusive: with s = 0.04, pieces at
// frames 10 and 14 give 0.40 to 0.60.
std::vector<GigaAMProWord> assembleWords(const std::vector<RNNTGreedyStepTrace> &steps,
                                         const SentencePieceTokenizer &tokenizer, double s)
{
    std::vector<GigaAMProWord> words;
    std::string current;
    int64_t b = 0, c = 0;
    // Does not clear current: the code after each call sets up the next word, and b and c must
    // still be the old word's during the call. A word of separators alone is dropped.
    auto flush = [&] {
        std::string text = trimSpaces(current);
        if (!text.empty())
            words.push_back({text, s * static_cast<double>(b), s * static_cast<double>(c + 1)});
    };
    const auto &pieces = tokenizer.pieces();
    for (const RNNTGreedyStepTrace &step : steps) {
        const int64_t token = step.token;
        // The range is checked before pieces is indexed. Skipped steps leave the word open, so
        // blanks between two pieces do not split it.
        if (step.isBlank || token < 0 || token >= static_cast<int64_t>(pieces.size()) ||
            (tokenizer.bosId() && token == *tokenizer.bosId()) || (tokenizer.eosId() && token == *tokenizer.eosId()) ||
            (tokenizer.padId() && token == *tokenizer.padId()))
            continue;
        const std::string &piece = pieces[static_cast<size_t>(token)];
        const int64_t f = step.timeIndex;
        // An unknown piece closes the open word and stands as a word of its own, one frame long.
        // With current empty, a following piece without the mark starts a new word.
        if (piece == "<unk>") {
            flush();
            words.push_back({"\xE2\x81\x87", s * static_cast<double>(f), s * static_cast<double>(f + 1)});
            current.clear();
            b = c = f;
        } else if (piece.compare(0, kWordMark.size(), kWordMark) == 0) {
            flush();
            // A piece that is the mark alone leaves current empty, so the next unmarked piece
            // takes the last branch and moves the start: with the mark at frame 5 and the piece at
            // 7, the word starts at 7.
            current = piece.substr(kWordMark.size());
            b = c = f;
        } else if (!current.empty()) {
            current += piece;
            c = f;
        } else {
            current = piece;
            b = c = f;
        }
    }
    // No mark follows the last word, so it is closed here.
    flush();
    return words;
}

GigaAMProModel::GigaAMProModel(const ModelBundle &bundle, const GigaAMHyperParams &hp)
    : m_bundle(bundle)
    , m_hp(hp)
{
    std::filesystem::path assets;
    if (bundle.directory())
        assets = *bundle.directory();
    else if (bundle.tokenizerURL())
        assets = bundle.tokenizerURL()->parent_path();
    else
        throw GigaAMError::modelDirectoryNotFound("Cannot resolve model assets directory");

    MelSpectrogramConfig melConfig;
    melConfig.sampleRate = bundle.manifest().sampleRate;
    m_mel = std::make_unique<MelSpectrogramProcessor>(melConfig, assets);
    if (!bundle.weightsURL())
        throw GigaAMError::weightsNotFound("weights file is not attached");
    if (!bundle.tokenizerURL())
        throw GigaAMError::fileNotFound("tokenizer.model is not attached");
    m_store = std::make_unique<GigaAMTensorStore>(*bundle.weightsURL());
    m_encoder = std::make_unique<GigaAMEncoder>(*m_store, hp.layerCount, hp);
    m_head = std::make_unique<GigaAMRNNTHead>(*m_store, hp.blankId, hp);
    m_greedy = std::make_unique<RNNTGreedyDecoder>(RNNTGreedyDecoderConfig{hp.blankId, hp.maxSymbolsPerFrame});
    m_tokenizer = std::make_unique<SentencePieceTokenizer>(bundle.tokenizerURL());
    m_store->clearCache(); // the modules hold their tensors; the cache would only pin them twice
}

GigaAMProModel::~GigaAMProModel() = default;

GigaAMProTranscription GigaAMProModel::transcribe(const std::vector<float> &samples, int64_t sampleRate) const
{
    const int64_t expected = m_bundle.manifest().sampleRate;
    if (sampleRate != expected)
        throw GigaAMError::invalidArguments("Expected sampleRate " + std::to_string(expected) + ", got " +
                                            std::to_string(sampleRate));
    // Refuse before computing features that the encoder would refuse anyway.
    const MelSpectrogramConfig &mel = m_mel->config();
    const int64_t count = static_cast<int64_t>(samples.size());
    // Audio that is too short passes here and is refused by computeFlat, whose message names
    // winLength; frameCount is meaningful only from winLength on.
    if (count >= mel.winLength && mel.frameCount(count) > m_hp.maxFeatureFrames)
        throw GigaAMError::invalidArguments(
            "Audio is longer than the model's window: samples=" + std::to_string(count) + ", maxSamples=" +
            std::to_string((m_hp.maxFeatureFrames - 1) * mel.hopLength + mel.winLength));
    MelFeatures f = m_mel->features(samples);
    return transcribeTimed(f.values, f.shape, f.frameCount).transcription;
}

GigaAMProTimedTranscription GigaAMProModel::transcribeTimed(const std::vector<float> &features,
                                                            const std::vector<int64_t> &shape,
                                                            int64_t frameCount) const
{
    if (shape.size() != 3)
        throw GigaAMError::invalidArguments("Expected features shape [B, 64, T], got " + Tensor::shapeText(shape));
    if (shape[0] != 1)
        throw GigaAMError::invalidArguments("Only batch size 1 is supported now, got " + std::to_string(shape[0]));
    if (shape[1] != 64)
        throw GigaAMError::invalidArguments("Expected 64 mel features, got " + std::to_string(shape[1]));
    const int64_t frames = shape[2];
    int64_t product = 0;
    // The order matters: a negative count and an overflow are ruled out before product is
    // compared. With 100 frames, features must hold 6400 values.
    if (frames < 0 || __builtin_mul_overflow(int64_t{64}, frames, &product) ||
        static_cast<int64_t>(features.size()) != product) {
        std::string expected = frames >= 0 && !__builtin_mul_overflow(int64_t{64}, frames, &product)
            ? std::to_string(product)
            : "1 × 64 × " + std::to_string(frames);
        throw GigaAMError::invalidArguments("Feature count mismatch: got " + std::to_string(features.size()) +
                                            ", expected " + expected);
    }
    if (frames > m_hp.maxFeatureFrames)
        throw GigaAMError::invalidArguments("Too many feature frames for the model's window: got " +
                                            std::to_string(frames) + ", maximum " +
                                            std::to_string(m_hp.maxFeatureFrames));
    // Zero frames with an empty vector pass the size check above, so they need a check of their
    // own.
    if (frames == 0)
        throw GigaAMError::invalidArguments("Expected at least one feature frame");

    GigaAMProTimedTranscription out;
    GigaAMProTranscriptionTiming &timing = out.timing;
    const double t0 = nowSeconds();
    const double t1 = nowSeconds();
    // The features are read where they are: a copy of them per window was the window's one
    // allocation the heap may hand back to the system in between.
    GigaAMEncoderOutput encoded = m_encoder->encode(features.data(), 64, frames, frameCount);
    const double t2 = nowSeconds();
    RNNTGreedyTimedDecodeResult decoded = m_greedy->decodeTimed(*m_head, encoded.encoded, encoded.length);
    const double t3 = nowSeconds();
    out.transcription.tokenIds = decoded.result.tokens;
    out.transcription.text = m_tokenizer->decode(decoded.result.tokens);
    out.transcription.encodedLength = encoded.length;
    out.transcription.words = assembleWords(decoded.result.steps, *m_tokenizer, encoderFrameTiming().first);
    const double t4 = nowSeconds();

    timing.arraySec = t1 - t0;
    timing.encoderSec = t2 - t1;
    timing.rnntGreedySec = t3 - t2;
    // Decoder, joint and readback times are parts of rnntGreedySec, so adding them to the other
    // stages would count them twice. tokenizerSec also covers assembleWords.
    timing.rnntDecoderSec = decoded.timing.decoderSec;
    timing.rnntJointSec = decoded.timing.jointSec;
    timing.rnntReadbackSec = decoded.timing.readbackSec;
    timing.rnntStepCount = decoded.timing.stepCount;
    timing.tokenizerSec = t4 - t3;
    timing.totalSec = t4 - t0;
    return out;
}

GigaAMProTranscription GigaAMProModel::transcribe(const std::vector<float> &features, const std::vector<int64_t> &shape,
                                                  int64_t frameCount) const
{
    return transcribeTimed(features, shape, frameCount).transcription;
}

// Lays the rows end to end, band after band, as transcribeTimed expects. The first row sets the
// frame count, and a total that does not fit it is refused there.
std::vector<int64_t> GigaAMProModel::tokenIds(const std::vector<std::vector<float>> &melFeatures) const
{
    if (melFeatures.empty())
        throw GigaAMError::invalidArguments("Empty features");
    std::vector<float> flat;
    for (const auto &row : melFeatures)
        flat.insert(flat.end(), row.begin(), row.end());
    const int64_t frames = static_cast<int64_t>(melFeatures.front().size());
    return transcribeTimed(flat, {1, static_cast<int64_t>(melFeatures.size()), frames}, frames).transcription.tokenIds;
}

// Gives the seconds per encoder frame and the number of feature frames in it. A hop of 160 samples
// at 16000 Hz is 0.01 s, and four of them make 0.04 s.
std::pair<double, double> GigaAMProModel::encoderFrameTiming() const
{
    const double hop = static_cast<double>(m_mel->config().hopLength);
    return {hop / static_cast<double>(m_bundle.manifest().sampleRate) * 4.0, 4.0};
}

} // namespace gigaam
