#pragma once
// @brief The service's verdicts on a cloud recognition that are not transport failures.
#include <QString>

#include <exception>

namespace vesko {

class CloudResultError : public std::exception {
public:
    /// `unreached`: no connection to the service opened, so the recording was never sent.
    enum class Case { uncertain, empty, deleted, unreached };
    explicit CloudResultError(Case c) : m_case(c) {}
    Case errorCase() const { return m_case; }
    /// The recording is kept and sent again by itself (its outcome is open, or it never left).
    bool keepsForRetry() const { return m_case == Case::uncertain || m_case == Case::unreached; }
    /// The user-facing text of each case.
    QString description() const;
    const char *what() const noexcept override;
    bool operator==(const CloudResultError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace vesko
