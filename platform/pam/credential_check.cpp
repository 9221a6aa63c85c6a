#include "pam/credential_check.h"

#include <cstdlib>
#include <cstring>

#include <security/pam_appl.h>

#include "sys/blocking_call.h"

namespace platform::pam {

namespace {

// Answers every hidden prompt with the password; visible prompts (the user name) with the
// user; text messages need no answer.
struct Answers {
    const std::string* user;
    const std::string* password;
};

int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const auto* answers = static_cast<const Answers*>(data);
    auto* reply = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!reply) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const std::string* text = nullptr;
        switch (messages[i]->msg_style) {
            case PAM_PROMPT_ECHO_OFF: text = answers->password; break;
            case PAM_PROMPT_ECHO_ON: text = answers->user; break;
            case PAM_ERROR_MSG:
            case PAM_TEXT_INFO: break;
            default:
                for (int j = 0; j < i; ++j) std::free(reply[j].resp);
                std::free(reply);
                return PAM_CONV_ERR;
        }
        if (text) {
            reply[i].resp = strdup(text->c_str());
            if (!reply[i].resp) {
                for (int j = 0; j < i; ++j) std::free(reply[j].resp);
                std::free(reply);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = reply;
    return PAM_SUCCESS;
}

}  // namespace

bool checkPassword(const std::string& service, const std::string& user, const std::string& password) {
    // A NUL inside would cut the text short and check another password than the one typed.
    if (service.empty() || user.empty() || user.find('\0') != std::string::npos ||
        password.find('\0') != std::string::npos)
        return false;
    Answers answers{&user, &password};
    const pam_conv conversation{converse, &answers};
    pam_handle_t* handle = nullptr;
    // A failed check waits on purpose; before pam_start, since the host may refuse the call.
    platform::sys::aboutToBlock(platform::sys::Wait::Outside);
    int status = pam_start(service.c_str(), user.c_str(), &conversation, &handle);
    if (status != PAM_SUCCESS) {
        if (handle) pam_end(handle, status);
        return false;
    }
    status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    pam_end(handle, status);
    return status == PAM_SUCCESS;
}

}  // namespace platform::pam
