#pragma once
// @brief The service's verdicts on a cloud recognition that are not transport failures.
#include <QString>

#include <exception>

namespace vesko {

class CloudResultError : public std::exception {
public:
    enum class Case { uncertain, empty, deleted };
    explicit CloudResultError(Case c) : m_case(c) {}
    Case errorCase() const { return m_case; }
    /// The user-facing text of each case.
    QString description() const;
    const char *what() const noexcept override;
    bool operator==(const CloudResultError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace vesko
