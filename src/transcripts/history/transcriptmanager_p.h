/*
 * Supplies the body of TranscriptManager::spawn, which a source must see to instantiate it, and
 * turns a caught or stored exception into readable text, with describeCurrentError rethrowing it
 * so describeError can choose by its type.
 */
#pragma once
// Helpers shared by the TranscriptManager sources.

#include "transcriptmanager.h"

#include "deviceonlypolicy.h"

#include <service/veskoapierror.h>

#include "async.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>

namespace vesko {

template<typename F>
void TranscriptManager::spawn(F work)
{
    spawnTask(m_detached, std::move(work));
}

/// The error's description as a user would read it.
inline QString describeError(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const VeskoAPIError *>(&error))
        return api->description();
    if (const auto *privacy = dynamic_cast<const DictationPrivacyError *>(&error))
        return privacy->description();
    return QString::fromUtf8(error.what());
}

// The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
inline QString describeCurrentError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace vesko
