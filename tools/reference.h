// The interface reference: facts gathered in a child by calling every
// member the way the host does (reference_gather.cpp), sent to the parent
// (wire.h), and rendered there as Markdown (reference_markdown.cpp).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "declaration.h"
#include "needs.h"

namespace inspection {

struct MethodFacts {
    std::string declaration;
    std::optional<simhost::MethodDeclaration> parsed;  // when it was called
    Kind kind = Kind::Void;
    std::string result;
    bool assignable = false;      // a setter: a program may assign to it
    bool assignmentKept = false;  // reading after an assignment gave something else
    std::optional<std::size_t> forwardsTo;
    bool forwardsArguments = false;
    std::optional<std::string> releasesByRef;  // the parameter emptied
    std::optional<std::string> globalForm;     // on hosts before 2006.04
};

struct PropertyFacts {
    std::string name;
    std::string type;
    bool standard = false;
    bool readOnly = false;
    std::string result;
    bool assignmentKept = false;
    std::optional<std::string> notCalled;  // why the getter was not called
};

struct ClassFacts {
    std::string name;
    std::optional<std::string> superName;
    std::vector<PropertyFacts> properties;
    std::vector<MethodFacts> methods;
    std::vector<MethodFacts> shared;
    std::vector<std::string> events;
    std::vector<std::string> constants;
    std::vector<std::string> problems;  // what the host could not follow, as the listing says
};

struct LibraryFacts {
    std::string name;
    std::vector<ClassFacts> classes;
    std::vector<std::string> globals;  // on hosts before 2006.04
    bool legacyMirrors = true;         // hosts before 5.9 get the same members
    std::set<std::string> hostUse;     // entry points the members looked up or called
    std::vector<std::string> problems; // of the globals and the lookups, as the listing says
    needs::ClassNames classNames;      // what it needs of the other libraries
};

// In a child: what calling one library's members found; nothing, with
// `error` set, when it cannot be loaded.
std::optional<LibraryFacts> gatherFacts(const std::string& path, std::string& error);

// Markdown for the libraries' facts together, so that each can name the
// others whose classes its declarations use. Plug-in texts are escaped so
// that tables stay tables and no HTML passes.
std::string referenceMarkdown(const std::vector<LibraryFacts>& libraries);

// Gathered and rendered in this process, for the tests (through the wire
// form, as from a child). Empty, with `error` set, when one cannot be loaded.
std::string reference(const std::vector<std::string>& paths, std::string& error);

}  // namespace inspection
