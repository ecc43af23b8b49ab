#pragma once
// @brief Finishing the work still queued on a thread once its event loop has stopped.
//
//   const int code = app.exec();
//   ... the objects that own coroutines go ...
//   finishQueuedWork();

namespace vesko {

/// Runs what is still queued on this thread: the resumptions of coroutines that a teardown
/// cancelled, and deferred deletions. Called once the event loop has stopped, so that work
/// ended at exit finishes instead of staying suspended for good.
void finishQueuedWork();

} // namespace vesko
