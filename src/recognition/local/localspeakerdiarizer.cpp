/*
 * Wraps a pluggable diarization engine and flattens its segments into spans with one speaker each.
 * The engine comes from a factory at construction, and later calls rely on it being there. An
 * unusable engine is reported either as an exception or, through the creating helper, as null.
 */
#include "localspeakerdiarizer.h"

#include "localrecognitionlog.h"

namespace vesko::localrecognition {

SpeakerDiarizationConfiguration LocalSpeakerDiarizer::configuration(const std::filesystem::path &modelFolder)
{
    SpeakerDiarizationConfiguration c;
    c.modelRepository = modelRepository;
    c.hubEndpoint = hubEndpoint;
    c.localModelFolder = modelFolder;
    return c;
}

LocalSpeakerDiarizer::LocalSpeakerDiarizer(const std::filesystem::path &modelFolder,
                                           const SpeakerDiarizationPackageFactory &factory)
{
    // An empty factory and one that returns null end in the same exception, so a constructed
    // object has an engine.
    if (!factory)
        throw SpeakerDiarizationUnavailable();
    m_engine = factory(configuration(modelFolder));
    if (!m_engine)
        throw SpeakerDiarizationUnavailable();
}

std::unique_ptr<LocalSpeakerDiarizer> LocalSpeakerDiarizer::createIfAvailable(const std::filesystem::path &modelFolder,
                                                                             const SpeakerDiarizationPackageFactory &factory)
{
    try {
        return std::make_unique<LocalSpeakerDiarizer>(modelFolder, factory);
    } catch (const std::exception &e) {
        // Any standard exception counts as "no diarizer", including those thrown by the factory;
        // its reason survives only in the log.
        qCInfo(lcLocalEngines) << "speaker diarizer: none:" << e.what();
        return nullptr;
    }
}

std::vector<LocalSpeakerSpan> LocalSpeakerDiarizer::diarize(const std::vector<float> &samples,
                                                            std::optional<int> speakerCount,
                                                            const CancellationToken &token)
{
    token.throwIfCancelled();
    // Left empty when the speaker count is unknown, so the engine receives no options at all.
    std::optional<SpeakerDiarizationOptions> options;
    if (speakerCount) {
        options.emplace();
        options->numberOfSpeakers = *speakerCount;
        options->exclusiveReconciliation = true;
    }
    const std::vector<DiarizedSegment> segments = m_engine->diarize(samples, options);
    // The engine isn't given the token, so a cancellation during its run takes effect here and
    // discards the segments.
    token.throwIfCancelled();
    std::vector<LocalSpeakerSpan> spans;
    for (const DiarizedSegment &segment : segments)
        for (int speaker : segment.speakers)
            spans.push_back({static_cast<double>(segment.start), static_cast<double>(segment.end), speaker});
    return spans;
}

void LocalSpeakerDiarizer::unload() { m_engine->unload(); }

} // namespace vesko::localrecognition
