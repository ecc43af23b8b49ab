// The one symbol the module exports: its table, for a caller of the same version.
#include "module.h"

extern "C" __attribute__((visibility("default"))) const vesko::media::Api *vesko_media_api(int version)
{
    static const vesko::media::Api api{
        &vesko::media::ffmpeg::decodeStream,
        &vesko::media::ffmpeg::convertToM4A,
        &vesko::media::ffmpeg::encodeAAC,
    };
    return version == vesko::media::kApiVersion ? &api : nullptr;
}
