// The speaker diarizer over a scripted package and the voice printer over scripted models;
// both are absent, not fatal, when their runtime is missing.
#include "localspeakerdiarizer.h"
#include "localvoiceprinter.h"

#include "localrectestutil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;
using namespace vesko::localrecognition;
using namespace localrec::test;

namespace {

// The scripted models' check of what the product hands them: the named input, its type and size.
const MLMultiArray &requireInput(const MLFeatureProvider &inputs, const std::string &name, MLDataType type,
                                 int64_t count)
{
    // The returned reference points into the caller's inputs, so it must not be kept after the
    // prediction ends.
    auto it = inputs.find(name);
    if (it == inputs.end())
        throw MLModelError("missing input \"" + name + "\"");
    // A negative count turns off the size check but not the type check.
    if (it->second.dataType() != type || (count >= 0 && it->second.count() != count))
        throw MLModelError("input \"" + name + "\" has another type or size");
    return it->second;
}

// The test owns the log, and the factory and package only refer to it, so it must be declared
// before the diarizer. Each diarize() call adds one entry to options; an empty entry means the
// call came without options, which differs from no call at all.
struct PackageLog {
    std::optional<SpeakerDiarizationConfiguration> configuration;
    std::vector<std::optional<SpeakerDiarizationOptions>> options;
    std::vector<DiarizedSegment> segments;
    std::function<void()> during;
    int unloads = 0;
};

class ScriptedPackage final : public SpeakerDiarizationPackage {
public:
    explicit ScriptedPackage(PackageLog &log)
        : m_log(log)
    {
    }
    std::vector<DiarizedSegment> diarize(const std::vector<float> &, const std::optional<SpeakerDiarizationOptions> &o) override
    {
        // The options are recorded before the hook runs, so a call that is cancelled midway still
        // counts as one that reached the package.
        m_log.options.push_back(o);
        if (m_log.during)
            m_log.during();
        return m_log.segments;
    }
    void unload() override { ++m_log.unloads; }

private:
    PackageLog &m_log;
};

SpeakerDiarizationPackageFactory factoryFor(PackageLog &log)
{
    return [&log](const SpeakerDiarizationConfiguration &c) {
        log.configuration = c;
        return std::make_unique<ScriptedPackage>(log);
    };
}

} // namespace

TEST(LocalSpeakerDiarizer, ConfiguresTheLocalFolderWithoutDownloads)
{
    PackageLog log;
    LocalSpeakerDiarizer diarizer("/models/speakers", factoryFor(log));
    // The constructor itself calls the factory, so the configuration is known before any audio is
    // passed.
    ASSERT_TRUE(log.configuration);
    const auto &c = *log.configuration;
    EXPECT_EQ(c.localModelFolder, "/models/speakers");
    EXPECT_EQ(c.revision, "main");
    // Everything must come from the given folder: downloads are off in both forms, and neither a
    // download location nor an access token is set.
    EXPECT_FALSE(c.allowDownloads);
    EXPECT_FALSE(c.backgroundDownloads);
    EXPECT_FALSE(c.downloadBase);
    EXPECT_FALSE(c.accessToken);
    EXPECT_TRUE(c.loadModelsAtCreation);
    EXPECT_FALSE(c.verbose);
    EXPECT_TRUE(c.fullRedundancySegmentation);
    EXPECT_EQ(c.segmentationWorkers, 4);
    EXPECT_FALSE(c.embeddingWorkers);
    EXPECT_NE(c.modelRepository.find('/'), std::string::npos);
    diarizer.unload();
    EXPECT_EQ(log.unloads, 1);
}

TEST(LocalSpeakerDiarizer, SegmentsBecomeOneSpanPerSpeaker)
{
    PackageLog log;
    LocalSpeakerDiarizer diarizer("/m", factoryFor(log));
    // No segments from the package is a normal result and gives an empty list, not an error.
    EXPECT_TRUE(diarizer.diarize(noise(16000), std::nullopt).empty());

    // A segment with one speaker gives one span, one without speakers gives none, and one with two
    // gives two spans of equal times: 1 + 0 + 2 = 3. The times are exact in binary, so comparing
    // the widened values for equality is sound.
    log.segments = {{0.5f, 1.25f, {1}}, {1.25f, 2.0f, {}}, {2.0f, 3.5f, {0, 2}}};
    const auto spans = diarizer.diarize(noise(16000), 2);
    const std::vector<LocalSpeakerSpan> expected = {{0.5, 1.25, 1}, {2.0, 3.5, 0}, {2.0, 3.5, 2}};
    EXPECT_EQ(spans, expected);

    ASSERT_EQ(log.options.size(), 2u);
    EXPECT_FALSE(log.options[0]); // no count: the package estimates it
    ASSERT_TRUE(log.options[1]);
    // Passing a speaker count creates the options, with exclusive reconciliation on. The remaining
    // fields stay empty, leaving those choices to the package.
    EXPECT_EQ(log.options[1]->numberOfSpeakers, 2);
    EXPECT_TRUE(log.options[1]->exclusiveReconciliation);
    EXPECT_FALSE(log.options[1]->minActiveOffset);
    EXPECT_FALSE(log.options[1]->clusterDistanceThreshold);
    EXPECT_FALSE(log.options[1]->minClusterSize);
    EXPECT_FALSE(log.options[1]->clipTimestamps);
}

TEST(LocalSpeakerDiarizer, CancellationBeforeAndDuringTheCall)
{
    PackageLog log;
    LocalSpeakerDiarizer diarizer("/m", factoryFor(log));
    CancellationSource before;
    before.cancel();
    EXPECT_THROW(diarizer.diarize(noise(100), 2, before.token()), CancelledError);
    EXPECT_TRUE(log.options.empty()); // the package never ran

    CancellationSource during;
    // The package is not interrupted: it returns its segments, and the token is checked again
    // afterwards, so the result is discarded. The single options entry comes from this call, as
    // the earlier one stopped before the package.
    log.during = [&] { during.cancel(); };
    EXPECT_THROW(diarizer.diarize(noise(100), 2, during.token()), CancelledError);
    EXPECT_EQ(log.options.size(), 1u);
}

TEST(LocalSpeakerDiarizer, WithoutAPackageThereIsNoDiarizer)
{
    EXPECT_THROW(LocalSpeakerDiarizer("/m"), SpeakerDiarizationUnavailable);
    EXPECT_EQ(LocalSpeakerDiarizer::createIfAvailable("/m"), nullptr);
    // A package that exists but fails to start throws its own error through the constructor.
    // createIfAvailable() turns both this and the missing package into null, so callers need only
    // one test.
    const SpeakerDiarizationPackageFactory failing = [](const SpeakerDiarizationConfiguration &) -> std::unique_ptr<SpeakerDiarizationPackage> {
        throw std::runtime_error("incomplete pack");
    };
    EXPECT_THROW(LocalSpeakerDiarizer("/m", failing), std::runtime_error);
    EXPECT_EQ(LocalSpeakerDiarizer::createIfAvailable("/m", failing), nullptr);
}

namespace {

// The mask count of -1 means the embedder has not run, which a count of 0 would not show. The
// functions and flags are read at each prediction, so a test can change them without building a
// new printer.
struct PrinterLog {
    std::vector<std::string> loaded;
    std::vector<float> waveform;
    int64_t activeMask = -1;
    bool maskOnlySlotZero = true;
    std::function<float(int64_t)> plda = [](int64_t i) { return 1.0f + static_cast<float>(i % 5); };
    bool dropPreprocessorOutput = false;
    bool dropPlda = false;
};

/// The three speaker models: the embedding sums the waveform, the projection scales it.
class PrinterModel final : public MLModel {
public:
    PrinterModel(PrinterLog &log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    std::vector<MLFeatureDescription> inputDescriptions() const override { return {}; }
    std::vector<MLFeatureDescription> outputDescriptions() const override { return {}; }
    MLFeatureProvider prediction(const MLFeatureProvider &in) override
    {
        // One class plays all three models and picks its part by file name. A name that matches
        // neither of the first two is treated as the projection.
        if (m_name == "SpeakerEmbedderPreprocessor.mlmodelc") {
            const MLMultiArray &w = requireInput(in, "waveform", MLDataType::float32, 480000);
            // The samples are copied because the input array need not outlive this call, while the
            // tests look at them later.
            m_log.waveform.assign(w.float32(), w.float32() + w.count());
            if (m_log.dropPreprocessorOutput)
                return {};
            MLMultiArray out({1, 10}, MLDataType::float32);
            double sum = 0;
            for (float v : m_log.waveform)
                sum += v;
            // The sum depends on the whole 30 s window, so a change in the audio or its padding
            // can show in the speaker embedding.
            out.float32()[0] = static_cast<float>(sum);
            return {{"preprocessor_output_1", out}};
        }
        if (m_name == "SpeakerEmbedder.mlmodelc") {
            const MLMultiArray &masks = requireInput(in, "speaker_masks", MLDataType::float32, 64 * 1767);
            int64_t active = 0;
            for (int64_t i = 0; i < masks.count(); ++i) {
                // The masks are 64 rows of 1767 frames stored one after another, so an index below
                // 1767 belongs to the first row. The flag stays false once any later row has been
                // active.
                if (masks.float32()[i] == 1.0f) {
                    ++active;
                    m_log.maskOnlySlotZero = m_log.maskOnlySlotZero && i < 1767;
                }
            }
            m_log.activeMask = active;
            MLMultiArray out({1, 1, 256}, MLDataType::float32);
            const float base = in.at("preprocessor_output_1").float32()[0];
            for (int64_t i = 0; i < 256; ++i)
                out.float32()[i] = base + static_cast<float>(i);
            return {{"speaker_embeddings", out}};
        }
        requireInput(in, "embeddings", MLDataType::float32, 256);
        if (m_log.dropPlda)
            return {};
        // This output is float64, unlike the other two, so the printer has to convert it when it
        // builds its float print.
        MLMultiArray out({1, 1, 128}, MLDataType::float64);
        for (int64_t i = 0; i < 128; ++i)
            out.setNumber(i, m_log.plda(i));
        return {{"plda_embeddings", out}};
    }

private:
    PrinterLog &m_log;
    std::string m_name;
};

MLModelLoader loaderFor(PrinterLog &log)
{
    // The path is logged at load time, which lets a test check the order, and its last part
    // decides which model is played.
    return [&log](const std::filesystem::path &path, MLComputeUnits) {
        log.loaded.push_back(path.string());
        return std::make_unique<PrinterModel>(log, path.filename().string());
    };
}

double sumOfSquares(const std::vector<float> &v)
{
    // Summing in double keeps the rounding of up to 256 terms well under the tolerance of 1e-5
    // used for unit length.
    double s = 0;
    for (float x : v)
        s += static_cast<double>(x) * x;
    return s;
}

} // namespace

TEST(LocalVoicePrinter, LoadsThePackModelsInOrder)
{
    PrinterLog log;
    LocalVoicePrinter printer("/pack", loaderFor(log));
    const std::vector<std::string> expected = {
        "/pack/speaker_embedder/pyannote-v3/W8A16/SpeakerEmbedderPreprocessor.mlmodelc",
        "/pack/speaker_embedder/pyannote-v3/W8A16/SpeakerEmbedder.mlmodelc",
        "/pack/speaker_clusterer/pyannote-v4/W32A32/PldaProjector.mlmodelc",
    };
    EXPECT_EQ(log.loaded, expected);
    // Without a runtime for the pack's models there is no printer, and nothing stops.
    EXPECT_THROW(LocalVoicePrinter("/pack"), MLModelError);
    // The constructor throws when the models cannot be loaded, and the factory function reports
    // the same case as null.
    EXPECT_EQ(LocalVoicePrinter::createIfAvailable("/pack"), nullptr);
}

TEST(LocalVoicePrinter, PrintsNeedThreeSecondsAndUseAtMostThirty)
{
    PrinterLog log;
    LocalVoicePrinter printer("/pack", loaderFor(log));
    // At 16 kHz three seconds are 48000 samples, so this buffer is one short. It is refused before
    // the embedder runs, and the mask count keeps its starting value.
    EXPECT_FALSE(printer.voicePrint(noise(47999)));
    EXPECT_EQ(log.activeMask, -1);

    const auto print = printer.voicePrint(noise(48000));
    ASSERT_TRUE(print);
    // The mask covers the share of the window that holds audio: 48000 / 480000 of 1767 frames is
    // 176.7, rounded down to 176.
    EXPECT_EQ(log.activeMask, 176);
    EXPECT_TRUE(log.maskOnlySlotZero);
    ASSERT_EQ(print->size(), 128u);
    EXPECT_NEAR(sumOfSquares(*print), 1.0, 1e-5);
    EXPECT_EQ(log.waveform[47999], noise(48000)[47999]);
    EXPECT_EQ(log.waveform[48000], 0.0f); // zero padding to 30 s

    // Audio past the first 30 s is ignored, so 45 s must give exactly the same vectors as its
    // first 480000 samples. The mask is then full, with all 1767 frames active.
    const std::vector<float> long45 = noise(16000 * 45);
    const auto e45 = printer.embeddings(long45);
    ASSERT_TRUE(e45);
    EXPECT_EQ(log.activeMask, 1767);
    const auto e30 = printer.embeddings(std::vector<float>(long45.begin(), long45.begin() + 480000));
    ASSERT_TRUE(e30);
    EXPECT_EQ(e45->print, e30->print);
    EXPECT_EQ(e45->speaker, e30->speaker);
    EXPECT_EQ(e45->speaker.size(), 256u);
    EXPECT_NEAR(sumOfSquares(e45->speaker), 1.0, 1e-5);
}

TEST(LocalVoicePrinter, MissingOutputsAndDegenerateVectorsGiveNoPrint)
{
    PrinterLog log;
    LocalVoicePrinter printer("/pack", loaderFor(log));
    // A vector of zeros has no direction and cannot be scaled to unit length. A single NaN or
    // infinite element also rejects the whole vector.
    log.plda = [](int64_t) { return 0.0f; };
    EXPECT_FALSE(printer.voicePrint(noise(48000)));
    log.plda = [](int64_t i) { return i == 3 ? std::nanf("") : 1.0f; };
    EXPECT_FALSE(printer.voicePrint(noise(48000)));
    log.plda = [](int64_t i) { return i == 3 ? INFINITY : 1.0f; };
    EXPECT_FALSE(printer.voicePrint(noise(48000)));
    // Equal values are valid: the length is the square root of 128, so each element becomes about
    // 0.088. The same printer works again after the rejected vectors.
    log.plda = [](int64_t) { return 1.0f; };
    EXPECT_TRUE(printer.voicePrint(noise(48000)));
    log.dropPlda = true;
    EXPECT_FALSE(printer.voicePrint(noise(48000)));
    // The flag is cleared first, so the next failure can come only from the missing preprocessor
    // output.
    log.dropPlda = false;
    log.dropPreprocessorOutput = true;
    EXPECT_FALSE(printer.voicePrint(noise(48000)));
    EXPECT_FALSE(LocalVoicePrinter::normalized({0, 0, 0}));
    // The length of (3, 4) is 5, which gives 0.6 and 0.8.
    EXPECT_EQ(*LocalVoicePrinter::normalized({3, 4}), (std::vector<float>{0.6f, 0.8f}));
}
