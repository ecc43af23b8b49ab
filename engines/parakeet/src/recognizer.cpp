/*
 * Turns samples or an audio file into a transcript with timed words, window after window. Opening
 * a folder checks it first, then builds the front end, encoder and transducer from one weights
 * file. The samples of a window pass through these three in that order, the greedy search leaves
 * its tokens in a reused list, and the text functions make words of them. One mutex per recognizer
 * guards the buffers and the decoder state that successive windows share.
 */
#include "parakeet/parakeet.h"

#include "parakeet/network.h"

#include <speech/audio.h>
#include <speech/texts.h>
#include <speech/windows.h>

#include <nlohmann/json.hpp>

#include <mutex>

namespace parakeet {

using tensor::EngineError;

namespace {

// The model was trained on long utterances: windows of 30 s keep most dictations whole.
constexpr int64_t kWindowSamples = 30 * speech::windowSampleRate;

} // namespace

Network::Network(const std::filesystem::path &folder)
{
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as no directory, so it
    // ends in modelDirectoryNotFound too and not in a filesystem_error.
    if (!std::filesystem::is_directory(folder, ec))
        throw EngineError::modelDirectoryNotFound(folder.string());
    const FolderManifest manifest = readManifest(folder);
    checkFiles(folder, manifest);
    shape = manifest.network;
    vocabulary = readVocabulary(folder / kVocabularyFile, shape.vocabulary);
    try {
        tensor::TensorStore store(folder / kWeightsFile);
        if (store.tensorCount() != static_cast<int64_t>(weightNames(shape).size()))
            throw EngineError::invalidManifest(std::string(kWeightsFile) + " holds other tensors than the network's");
        frontEnd = std::make_unique<FrontEnd>(shape, loadTensor(store, "frontend.window", {shape.fftSize}),
                                              loadTensor(store, "frontend.filterbank", {shape.mels, shape.bins()}));
        encoder = std::make_unique<Encoder>(store, shape);
        transducer = std::make_unique<Transducer>(store, shape);
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(std::string(kWeightsFile) + ": " + e.what());
    }
}

Network::~Network() = default;

int64_t Network::window(const float *samples, int64_t count, std::vector<Emission> &emissions)
{
    // Cleared before the early return, so that input too short for a frame leaves no tokens of the
    // previous window behind.
    emissions.clear();
    const int64_t frames = frontEnd->frames(count);
    if (frames <= 0)
        return 0;
    float *f = features.reserve(static_cast<size_t>(frames * shape.mels));
    frontEnd->features(samples, count, f);
    const float *encoded = encoder->encode(f, frames);
    const int64_t T = encoder->outputFrames(frames);
    transducer->begin(encoded, T);
    greedySearch(*transducer, T, shape, emissions);
    return T;
}

struct Recognizer::Impl {
    explicit Impl(const std::filesystem::path &folder)
        : network(folder)
    {
    }
    Network network;
    std::vector<Emission> emissions;
    std::mutex mutex;
};

Recognizer::Recognizer(const std::filesystem::path &modelFolder)
    : m_impl(std::make_unique<Impl>(modelFolder))
{
}

Recognizer::~Recognizer() = default;

Transcript Recognizer::transcribe(const std::vector<float> &samples, const Check &check) const
{
    // The method is const yet writes the network's buffers, LSTM state and emissions, so calls on
    // one recognizer run one at a time. The lock is held while check runs; a check must not call
    // the same recognizer.
    std::lock_guard lock(m_impl->mutex);
    Network &net = m_impl->network;
    if (check)
        check();
    Transcript out;
    std::vector<std::string> texts;
    int64_t start = 0;
    for (const int64_t end : speech::windowCuts(samples, kWindowSamples)) {
        // Whatever check throws leaves from here: the lock is released and the windows done so far
        // are dropped.
        if (check)
            check();
        net.window(samples.data() + start, end - start, m_impl->emissions);
        // Frames count from the start of the window, so that start is added in seconds: sample
        // 480000 at 16 kHz gives 30.0.
        std::vector<speech::TimedWord> words =
            timedWords(m_impl->emissions, net.vocabulary, net.shape.secondsPerFrame(),
                       static_cast<double>(start) / static_cast<double>(speech::windowSampleRate));
        texts.push_back(wordsText(words));
        out.words.insert(out.words.end(), words.begin(), words.end());
        start = end;
    }
    out.text = speech::joinTexts(texts);
    if (check)
        check();
    return out;
}

Transcript Recognizer::transcribeFile(const std::filesystem::path &file, const Check &check) const
{
    if (check)
        check();
    return transcribe(speech::AudioLoader::load(file, static_cast<int>(speech::windowSampleRate)).samples, check);
}

} // namespace parakeet
