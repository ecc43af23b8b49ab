#pragma once
// @brief What the fakes of the application's neighbours share: an ordered record of calls
// and a bound on what each keeps of them.

#include <QStringList>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace vesko::app {

/// An ordered record of calls across fakes ("capture.stop", "journal.finish(interrupted)"...).
class CallLog {
public:
    void add(const QString &call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int count(const QString &call) const { return int(calls().count(call)); }
    /// Adds `call` to `log` when there is one.
    static void note(const std::shared_ptr<CallLog> &log, const QString &call)
    {
        if (log)
            log->add(call);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

/// Keeps the newest `limit` entries of a stand-in's record.
template<typename List>
void keepRecent(List &list, qsizetype limit = 64)
{
    if (qsizetype(list.size()) > limit)
        list.erase(list.begin(), list.begin() + (qsizetype(list.size()) - limit));
}

} // namespace vesko::app
