#pragma once
// A shared library loaded at run time from a path, closed with its owner. Symbols are
// looked up by name; a missing library or symbol is an error of the call that needs it.
#include <stdexcept>
#include <string>

namespace platform::sys {

class SharedLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SharedLibrary {
public:
    // Loads the library at path (all symbols bound at once, kept private to it). The code
    // stays mapped after close, so a library that leaves threads or handlers behind cannot
    // pull the ground from under them. Throws SharedLibraryError with the loader's reason.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    const std::string& path() const { return path_; }

    // The address of an exported symbol; throws SharedLibraryError when there is none.
    void* symbol(const std::string& name) const;

    // The symbol as a function pointer of type F.
    template <typename F>
    F function(const std::string& name) const {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace platform::sys
