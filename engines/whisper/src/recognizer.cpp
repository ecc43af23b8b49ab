// The recognizer: long audio in windows of at most 30 s cut at quiet points, each through the
// front end, the encoder and the decoding, the windows' texts joined.

#include "whisper/whisper.h"

#include "whisper/decoding.h"
#include "whisper/frontend.h"
#include "whisper/model.h"
#include "whisper/network.h"
#include "whisper/tokenizer.h"

#include <speech/audio.h>
#include <speech/texts.h>
#include <speech/windows.h>
#include <tensor/safetensors.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace whisper {

using tensor::EngineError;

namespace {

class DecoderSteps final : public StepNetwork {
public:
    explicit DecoderSteps(Decoder &decoder)
        : m_decoder(decoder)
    {
    }
    const float *append(const int64_t *tokens, int64_t n) override { return m_decoder.append(tokens, n); }
    void truncate(int64_t length) override { m_decoder.truncate(length); }

private:
    Decoder &m_decoder;
};

std::vector<float> floatsOf(tensor::TensorStore &store, const char *name)
{
    if (!store.contains(name))
        throw EngineError::invalidManifest(std::string(name) + " is not in " + store.weightsURL().string());
    const tensor::Tensor t = store.array(name, false);
    return std::vector<float>(t.data(), t.data() + t.size());
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !isSpace(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

size_t codePoints(const std::string &s)
{
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A segment's words, each given a share of its time as long as the word is.
void timedWords(const Segment &segment, double offset, std::vector<speech::TimedWord> &out)
{
    const std::vector<std::string> words = wordsOf(segment.text);
    size_t total = 0;
    for (const std::string &w : words)
        total += codePoints(w);
    double at = segment.start;
    const double perPoint = total == 0 ? 0 : (segment.end - segment.start) / static_cast<double>(total);
    for (const std::string &w : words) {
        const double end = at + perPoint * static_cast<double>(codePoints(w));
        out.push_back({w, offset + at, offset + end});
        at = end;
    }
}

} // namespace

struct Recognizer::Impl {
    WindowDecoding hear(int64_t count, int64_t language, const Check &check);

    ModelDescription description;
    Tokenizer tokenizer;
    FrontEnd frontEnd;
    std::unique_ptr<tensor::TensorStore> weights;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
    std::vector<float> mel, audio;
};

Recognizer::Recognizer(const std::filesystem::path &modelFolder)
    : m_impl(std::make_unique<Impl>())
{
    Impl &m = *m_impl;
    m.description = readDescription(modelFolder);
    for (const FileRecord &f : m.description.files) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(modelFolder / f.name, ec);
        if (ec || size != f.size)
            throw EngineError::invalidManifest((modelFolder / f.name).string() + " is not the file installed");
    }
    const ModelDescription &d = m.description;
    m.tokenizer = Tokenizer::read(modelFolder / kTokensFile, d);
    tensor::TensorStore frontEnd(modelFolder / kFrontEndFile);
    m.frontEnd = FrontEnd(floatsOf(frontEnd, "mel_filters"), floatsOf(frontEnd, "window"), d.dims.mels, d.frontEnd);
    m.weights = std::make_unique<tensor::TensorStore>(modelFolder / kWeightsFile);
    m.encoder = std::make_unique<Encoder>(*m.weights, d.dims);
    m.decoder = std::make_unique<Decoder>(*m.weights, d.dims);
    m.weights->clearCache();
    m.mel.resize(static_cast<size_t>(d.frontEnd.frames * d.dims.mels));
    m.audio.resize(static_cast<size_t>(d.dims.audioContext * d.dims.audioWidth));
}

Recognizer::~Recognizer() = default;

namespace {

// Whether a window is heard over every position though its audio ends early: the small networks
// hear a thinned quiet less well (whisper-tiny hears "weak" for "quick" with even one position
// in two of it), large-v3-turbo's 32 layers as well as the whole window. VESKO_WHISPER_WINDOW=whole
// asks it of every network, to compare with.
bool wholeWindows(const Dimensions &dims)
{
    const char *window = std::getenv("VESKO_WHISPER_WINDOW");
    return dims.audioLayers < 32 || (window && std::string_view(window) == "whole");
}

// Text tokens a window of `seconds` may take before its decoding counts as running on past its
// audio: speech said fast takes about five a second.
int64_t tokenBudget(double seconds)
{
    return 16 + static_cast<int64_t>(std::ceil(8.0 * seconds));
}

} // namespace

// The window of `count` samples whose features are in mel. Audio that ends early is heard over
// the positions it covers and a thinned quiet after it (a short dictation costs a fraction of a
// window), decoded at temperature 0 within a budget of tokens; where that decoding fails its
// checks, the window is heard again over every position with the whole temperature fallback.
WindowDecoding Recognizer::Impl::hear(int64_t count, int64_t language, const Check &check)
{
    const ModelDescription &d = description;
    DecoderSteps steps(*decoder);
    const WindowRows rows = windowRows(count, d.dims, d.frontEnd, wholeWindows(d.dims));
    if (rows.weightsOrNull()) {
        encoder->encode(mel.data(), audio.data(), &rows);
        decoder->setAudio(audio.data(), &rows);
        DecodingSettings quick;
        quick.temperatures = {0.0f};
        quick.audioEnd = (count * d.dims.audioContext + d.frontEnd.windowSamples - 1) / d.frontEnd.windowSamples;
        quick.maxTokens = tokenBudget(static_cast<double>(count) / static_cast<double>(d.frontEnd.sampleRate));
        WindowDecoding r = decodeWindow(steps, d, tokenizer, language, quick, check);
        const bool withinBudget = static_cast<int64_t>(r.tokens.size()) < quick.maxTokens;
        if (r.silence || (withinBudget && passesChecks(r, quick)))
            return r;
    }
    encoder->encode(mel.data(), audio.data());
    decoder->setAudio(audio.data());
    return decodeWindow(steps, d, tokenizer, language, {}, check);
}

Transcript Recognizer::transcribe(const std::vector<float> &samples, const Options &options, const Check &check) const
{
    Impl &m = *m_impl;
    const ModelDescription &d = m.description;
    if (check)
        check();
    int64_t language = -1;
    if (options.language) {
        language = d.languageToken(*options.language);
        if (language < 0)
            throw EngineError::invalidArguments("no language \"" + *options.language + "\" in the model");
    }
    const double rate = static_cast<double>(d.frontEnd.sampleRate);
    std::vector<std::string> pieces;
    std::vector<speech::TimedWord> words;
    int64_t start = 0;
    for (int64_t cut : speech::windowCuts(samples, d.frontEnd.windowSamples)) {
        if (check)
            check();
        const int64_t count = cut - start;
        m.frontEnd.compute(samples.data() + start, count, m.mel.data());
        const WindowDecoding r = m.hear(count, language, check);
        language = r.language; // the first window's, where none was given
        if (!r.silence) {
            std::string text;
            for (const Segment &s : segments(r.tokens, d, m.tokenizer, static_cast<double>(count) / rate)) {
                text += (text.empty() ? "" : " ") + s.text;
                timedWords(s, static_cast<double>(start) / rate, words);
            }
            pieces.push_back(std::move(text));
        }
        start = cut;
    }
    Transcript t;
    t.text = speech::joinTexts(pieces);
    // The join changes only the case of a window's first word: the words take the text's spelling.
    const std::vector<std::string> spelled = wordsOf(t.text);
    if (spelled.size() == words.size())
        for (size_t i = 0; i < words.size(); ++i)
            words[i].text = spelled[i];
    t.words = std::move(words);
    t.language = language >= 0 ? d.languageCode(language) : options.language.value_or("");
    return t;
}

Transcript Recognizer::transcribeFile(const std::filesystem::path &file, const Options &options, const Check &check) const
{
    return transcribe(speech::AudioLoader::load(file, static_cast<int>(m_impl->description.frontEnd.sampleRate)).samples,
                      options, check);
}

} // namespace whisper
