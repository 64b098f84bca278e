// What a host received, walked once in arrival order for the printers that
// show it: the canonical text here, the inspector's JSON beside it. Routines
// are named r1, r2, ... by first appearance, so no form depends on load
// addresses while each still shows which entries share a routine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recording.h"
#include "simhost.h"

namespace simhost {

struct ListingOptions {
    bool log = true;
};

// A routine by its listing name ("r3", "standard"); none for null.
using RoutineName = std::optional<std::string>;

struct ListedClass {
    const RecordedClass& recorded;
    RoutineName constructor, destructor;
    std::vector<ReservedWord> reserved;
};

struct ListedProperty {
    const RecordedProperty& recorded;
    RoutineName getter, setter;
    std::vector<ReservedWord> reserved;
};

struct ListedMethod {
    enum class Kind { Method, Shared, Global } kind;
    const RecordedMethod& recorded;
    RoutineName function, setter;
};

// One entry of the log with what a call's argument stands for.
struct LogEntry {
    const Event& event;
    enum class Argument { None, Version, Class, Method, Object } argument = Argument::None;
    // Class, Method: the name or declaration of what was registered.
    std::optional<std::string> registered;
};
LogEntry logEntry(const Event& event, const Recording& recording);

// Receives the recording item by item, in listing order: the host; each
// class followed by its properties, methods, events, constants, shared
// methods and problems; each global followed by its problems; the log.
class ListingPrinter {
public:
    virtual ~ListingPrinter() = default;
    virtual void host(const Profile& profile) = 0;
    virtual void beginClass(const ListedClass& c) = 0;
    virtual void property(const ListedProperty& p) = 0;
    virtual void method(const ListedMethod& m) = 0;
    virtual void event(const RecordedEvent& e) = 0;
    virtual void constant(const RecordedConstant& k) = 0;
    // What could not be followed in the class or global given last.
    virtual void problem(const std::string& problem) = 0;
    virtual void beginLog() = 0;
    virtual void logged(const LogEntry& e) = 0;
};

void walk(const Recording& recording, ListingPrinter& printer, ListingOptions options = {});

// One log entry as the listing words it, without the indent:
// "lookup REALGetRBVersion (not offered)", "call RegisterPluginVersion 9".
std::string logLine(const LogEntry& e);

// The canonical listing. Texts from the plug-in are shown as simhost::shown()
// writes them.
std::string listing(const Recording& recording, ListingOptions options = {});
inline std::string listing(const Host& host, ListingOptions options = {}) { return listing(recordingOf(host), options); }

}  // namespace simhost
