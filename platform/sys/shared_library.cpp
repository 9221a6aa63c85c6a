#include "sys/shared_library.h"

#include <dlfcn.h>

namespace platform::sys {

namespace {

// dlerror() keeps one message per thread; reading it right after the failing call on the
// same thread gives that call's reason.
std::string lastLoaderError(const std::string& fallback) {
    const char* reason = ::dlerror();
    return reason ? std::string(reason) : fallback;
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& path) : path_(path) {
    if (path.empty()) throw SharedLibraryError("no library path given");
    ::dlerror();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) throw SharedLibraryError(lastLoaderError("cannot load " + path));
}

SharedLibrary::~SharedLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* SharedLibrary::symbol(const std::string& name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name.c_str());
    if (!address) throw SharedLibraryError(lastLoaderError(name + " not found in " + path_));
    return address;
}

}  // namespace platform::sys
