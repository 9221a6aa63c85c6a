#pragma once
#include <string>

namespace platform::http {

// The reply: content is UTF-8 here and goes out as Windows-1252, like every reply of the
// service (JSON ones included), with Content-Type text/html and no charset.
struct Response {
    int status = 200;
    std::string content;
    std::string contentType = "text/html";
};

}  // namespace platform::http
