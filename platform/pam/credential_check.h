#pragma once
// Checks a user's password through PAM: authentication and account management of one PAM
// service. Nothing else is done with the account (no session, no credentials set).
#include <string>

namespace platform::pam {

// True when the service's auth and account stacks accept the user with this password.
// Any failure (unknown user, wrong password, missing service, PAM error) gives false.
bool checkPassword(const std::string& service, const std::string& user, const std::string& password);

}  // namespace platform::pam
