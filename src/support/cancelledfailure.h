#pragma once
// Whether a failure was only a cancellation: work stopped on purpose is not shown as an error.

#include "cancellation.h"

#include <exception>

namespace vesko {

/// True when `error` holds a CancelledError; false for any other failure and for none.
inline bool isCancellation(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vesko
