// What every host relies on in the records a plug-in library hands over,
// checked for any library that follows the protocol, not only ours.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording.h"
#include "simhost.h"

namespace simhost {

struct Violation {
    std::string owner;    // the class ("NSImageQVX", or "class 3" when it has no name); empty for a global
    std::string member;   // e.g. "method 3 \"name as string\""; empty when the class itself is meant
    std::string message;

    std::string text() const;  // "owner: member: message"
    bool operator==(const Violation&) const = default;
};

// The classes and globals one host received, each on its own and against
// each other: versions, reserved words, arrays and counts, accessors,
// routines, declarations, subclasses and overloads.
// Texts REALbasic reads but this project would write otherwise go to
// `notes`, when given: they are not violations.
std::vector<Violation> checkRegistration(const Host& host, std::vector<Violation>* notes = nullptr);

// Told each member before it is called ("method Owner.decl"); a report
// instead (it crashed in an earlier run) leaves it uncalled, a violation
// with that report.
using Calling = std::function<std::optional<std::string>(const std::string&)>;

// Every getter, method, shared method and global called as the host calls
// it, with eax, edx and the FPU stack poisoned: a routine that leaves the
// registers of its declared result as they were has the wrong shape, and the
// host would read garbage.
std::vector<Violation> checkResults(const Host& host, const Calling& calling = {});

// A host before 5.9 must receive the same method lists as a newer one, only
// in the three-word layout: the same classes with the same counts, and each
// entry with the same function, setter and declaration relative to its
// library's base. Both hosts must keep shared methods out of the classes
// (versions below 2006.04, such as 5.8 and 5.9), so that the lists compare.
std::vector<Violation> checkLegacyLists(const Library& legacyLibrary, const Host& legacyHost,
                                        const Library& library, const Host& host);

// An address in a library as an offset from its base, the same in every
// load of one file; null stays null.
std::optional<std::int64_t> offsetIn(const Library& library, Address address);

// Fresh loads of one file, started by a host of 5.9 and one of 5.8: the
// pair checkLegacyLists compares. The older host, made last, is destroyed
// first, as hosts must be.
struct OldHosts {
    std::unique_ptr<Library> library, legacyLibrary;
    std::unique_ptr<Host> host, legacyHost;
};
std::optional<OldHosts> startOldHosts(const std::string& path, std::string& error);

struct CheckReport {
    std::size_t classes = 0;  // what the host of the profile received
    std::size_t globals = 0;
    std::vector<Violation> violations;
    std::vector<Violation> notes;  // house style only
    Recording received;            // what that host received, for the names it uses
};

// Loads fresh copies of the library: one under the profile, for
// checkRegistration, and one each at 5.8 and 5.9, for checkLegacyLists.
// Nothing, with `error` set, when it cannot be loaded.
std::optional<CheckReport> checkLibrary(const std::string& path, const Profile& profile, std::string& error,
                                        const Calling& calling = {});

}  // namespace simhost
