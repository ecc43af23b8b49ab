// The guest preview's readers: the stored snapshot from the keyring (first byte 0), the
// configuration answer with its key conversion and readiness rule (1), and the session,
// result, consent and failure answers of the preview requests (2).
#include "fuzzentry.h"

#include <onboarding/preview/betapreviewrecords.h>

namespace vesko::fuzz {

int preview(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray body = input.mid(1);
    switch (quint8(input[0]) % 3) {
    case 0:
        try {
            const auto snapshot = ::vesko::preview::decodeSnapshot(body);
            // What decodes writes back and reads again the same.
            if (!(::vesko::preview::decodeSnapshot(::vesko::preview::encodeSnapshot(snapshot)) == snapshot))
                __builtin_trap();
            if (snapshot.audioName)
                (void)::vesko::preview::isKeptRecordingName(*snapshot.audioName, snapshot.pendingID);
        } catch (const ::vesko::json::DecodeError &) {
        }
        break;
    case 1:
        try {
            const auto config = ::vesko::preview::Configuration::decode(::vesko::json::parse(body));
            (void)config.allowsGuestTranscription();
        } catch (const ::vesko::json::DecodeError &) {
        }
        break;
    default: {
        const auto value = ::vesko::json::tryParse(body);
        if (!value)
            break;
        try {
            (void)::vesko::preview::Session::decode(*value);
        } catch (const ::vesko::json::DecodeError &) {
        }
        try {
            (void)::vesko::BetaPreviewResult::decode(*value);
        } catch (const ::vesko::json::DecodeError &) {
        }
        try {
            (void)::vesko::preview::Consent::decode(*value);
        } catch (const ::vesko::json::DecodeError &) {
        }
        try {
            (void)::vesko::preview::Failure::decode(*value);
        } catch (const ::vesko::json::DecodeError &) {
        }
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz
