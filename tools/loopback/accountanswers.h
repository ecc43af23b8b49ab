#pragma once
// @brief What the Vesko service answers about the signed-in account itself: who it is, this
// computer's registration, its devices, its notification preferences and invitations, and the
// reporting endpoints (events, attempts, crash reports, support tickets), which it acknowledges.
// The tests' fake of the service and the local stand-in both answer with it.
//
//   if (auto answer = accountAnswer(request, profile)) return *answer;

#include "fakehttpserver.h"

#include <QString>

#include <optional>

namespace vesko::test {

struct AccountProfile {
    QString id;
    QString email;
    QString firstName;
    QString lastName;
};

/// The answer to one of the account's requests; nothing for any other request.
std::optional<FakeResponse> accountAnswer(const RecordedRequest &request, const AccountProfile &profile);

/// The account's invitations: it takes part in none.
FakeResponse noInvitations();

} // namespace vesko::test
