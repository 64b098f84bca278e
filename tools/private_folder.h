// A temporary folder of a child's own, made before it starts and removed
// with everything in it when it has ended: what a plug-in leaves there
// cannot reach a later inspection, nor can a plug-in plant anything where
// the next child will look.
#pragma once

#include <string>

namespace isolation {

class PrivateFolder {
public:
    PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }  // why there is none

private:
    std::string path_, error_;
};

}  // namespace isolation
