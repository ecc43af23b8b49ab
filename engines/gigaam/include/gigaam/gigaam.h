#pragma once
// The GigaAM v3 network on the tensor layer, as the application runs it: the recognizer that
// takes 16 kHz mono audio window by window.
//
// Audio is cut into windows of at most 20 s at quiet points (speech/windows.h); each window's
// log-mel features go through the encoder on their real frames (a window shorter than one
// frame is padded with silence to one), and the greedy RNN-T search (at most ten symbols per
// encoder frame of 0.04 s) emits tokens that keep their times. The window texts are joined by
// speech::joinTexts; the tokens also give timed words.
//
// A caller's check (a function that throws to stop) runs at the start of a call, before every
// window, after each encoder run, at every 32nd frame of the search and at the end; work
// between checks is not interrupted, and a stopped call leaves the recognizer usable. Calls
// run one at a time; transcribeEach() recognises several clips side by side within one call, where
// one window's parallel parts would leave some of the compute threads idle.
//
//   gigaam::WindowedRecognizer recognizer(modelFolder);
//   std::string text = recognizer.transcribeFile("speech.wav", [&] { if (stop) throw Stopped(); }).text;

#include <speech/texts.h>
#include <speech/transcript.h>
#include <tensor/errors.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace gigaam {

/// Structural numbers of the network. The model always uses the defaults; tests build small
/// networks of the same structure with other values.
struct GigaAMHyperParams {
    int layerCount = 16;
    int heads = 16;
    int modelDim = 768;
    int ropeBase = 5000;
    float fcFactor = 0.5f;
    float eps = 1e-5f;
    int subsamplingKernel = 5, subsamplingStride = 2, subsamplingPadding = 2;
    int convPadding = 2;
    int64_t blankId = 1024;
    int64_t maxSymbolsPerFrame = 10;
    int decoderHidden = 320;
    int encHidden = 768, predHidden = 320, jointHidden = 320;
    int64_t numClasses = 1025;
    /// Longest input the model accepts, in feature frames (60 s): attention grows with the
    /// square of the length, so longer audio must be cut into windows by the caller.
    int64_t maxFeatureFrames = 6000;
};

using speech::TimedWord;
/// The Russian hesitation fillers taken out of a finished text (speech/texts.h).
using speech::removingFillers;

class GigaAMProModel;
class MelSpectrogramProcessor;
class RNNTStepNetwork;
class SentencePieceTokenizer;
class WindowNetwork;

class WindowedRecognizer {
public:
    static constexpr double secondsPerFrame = 0.04;
    static constexpr int64_t maxSymbolsPerFrame = 10;
    static constexpr int64_t checkInterval = 32;

    /// Throws whatever should end the call.
    using Check = std::function<void()>;

    /// Where one call's time went, summed over its windows.
    struct Statistics {
        double frontendSeconds = 0, encoderSeconds = 0, searchSeconds = 0;
        int64_t jointSteps = 0, predictorCalls = 0;
    };

    struct Transcript {
        std::string text;
        /// Every emitted token: its id and its time in seconds from the first sample.
        std::vector<std::pair<int64_t, double>> tokens;
        std::vector<TimedWord> words;
        Statistics statistics;
    };

    /// Opens the model folder (its "manifest.json", weights, front-end files and vocabulary);
    /// errors of the bundle and the model pass unchanged.
    explicit WindowedRecognizer(const std::filesystem::path &modelFolder, const GigaAMHyperParams &hp = {});
    /// Over any network, with the front end and the vocabulary ("tokenizer.model") of
    /// resourceFolder.
    WindowedRecognizer(std::unique_ptr<WindowNetwork> network, const std::filesystem::path &resourceFolder);
    ~WindowedRecognizer();

    Transcript transcribe(const std::vector<float> &samples, const Check &check = {}) const;

    /// Clip i's check, asked for as its recognition starts (a time budget starts then).
    using ClipCheck = std::function<Check(size_t clip)>;
    /// Every clip as transcribe() gives it, in the clips' order. Up to `lanes` clips are
    /// recognised at a time, longest first, each lane on its own share of the calling thread's
    /// compute threads (the caller runs one lane; a network without newStepNetwork() takes the
    /// clips in turn).
    /// A failure stops the other lanes at their next check and is thrown (the first one).
    std::vector<Transcript> transcribeEach(const std::vector<std::vector<float>> &clips, int lanes,
                                           const ClipCheck &checkOf = {}) const;
    /// The lanes that keep `threads` compute threads busiest: one window's encoder scales well
    /// on a few threads only, and its search hardly at all (four threads a lane, three at six
    /// or seven; at most four lanes).
    static int lanesFor(int threads);
    /// lanesFor() the calling thread's compute threads (the pool a caller has put in place, else
    /// the process's).
    static int lanesForComputeThreads();
    /// The file loaded as 16 kHz mono (AudioLoader's errors pass unchanged), checked after
    /// loading, then transcribed.
    Transcript transcribeFile(const std::filesystem::path &file, const Check &check = {}) const;

    /// Words of tokens: a piece that starts with "▁" (or the first piece) starts a word whose
    /// text is the piece with its markers made spaces and trimmed; other pieces join the last
    /// word. A piece lasts one frame; times are clamped to [0, duration]; tokens without a
    /// piece are skipped.
    std::vector<TimedWord> timedWords(const std::vector<std::pair<int64_t, double>> &tokens, double duration) const;

    int64_t blankId() const;

private:
    struct Lanes;
    Transcript transcribeWith(const std::vector<float> &samples, const Check &check, RNNTStepNetwork &steps) const;
    void decodeWindow(const std::vector<float> &window, double offset, const Check &check, RNNTStepNetwork &steps,
                      Transcript &out) const;

    std::unique_ptr<GigaAMProModel> m_model; // the network's own, when made from a model folder
    std::unique_ptr<WindowNetwork> m_network;
    std::unique_ptr<MelSpectrogramProcessor> m_ownFrontend;
    std::unique_ptr<SentencePieceTokenizer> m_ownTokenizer;
    const MelSpectrogramProcessor *m_frontend = nullptr;
    const SentencePieceTokenizer *m_tokenizer = nullptr;
    mutable std::mutex m_calls;
    mutable std::unique_ptr<Lanes> m_lanes; // made by the first transcribeEach() that runs lanes
};

} // namespace gigaam
