#pragma once
// @brief The achievements as the account switch drives them.

#include <QString>

#include <optional>

namespace vesko::engagement {

/// Achievements (engagement area).
class AchievementsService {
public:
    virtual ~AchievementsService() = default;
    /// Binds the achievements to the account; none: the default owner.
    virtual void switchAccount(std::optional<QString> accountID) = 0;
};

} // namespace vesko::engagement
