#pragma once
// @brief Why a dictation went where it went: route reasons and the error of a dictation that
// was saved but could not be recognised. (The recognition receipts of an account are removed
// with its transcripts, by the transcript store.)
//
// A reason is a machine-readable code with a Russian message; its JSON form is
// {"code": ..., "message": ...}, both required.
#include "recordcodingfwd.h"
#include "routereason.h" // RecognitionRouteReason, shared with the translation records

#include <QString>

#include <exception>
#include <string>

namespace vesko {

/// The dictation was saved as a draft but could be neither recognised here nor sent.
class OfflineRecognitionError : public std::exception {
public:
    explicit OfflineRecognitionError(RecognitionRouteReason reason);
    const RecognitionRouteReason &reason() const { return m_reason; }
    /// "Запись сохранена. " + hint + detail (see the .cpp for the rules).
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    RecognitionRouteReason m_reason;
    std::string m_what;
};

} // namespace vesko
