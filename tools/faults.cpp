// Where a child is, kept for a report of a fault or a timeout, and the places
// that crashed in earlier runs.
#include "faults.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "channel.h"
#include "isolation.h"
#include "simhost.h"

namespace isolation {
namespace faults {

// Keeps a child's place as one string of path, tab and phase, which enter sets whole and
// enterPhase changes after the tab. Fault handlers word an address with describe and hand the text
// to report, which sends it with that place. A separate map holds earlier reports under the same
// kind of key, for skipped to find.
Where gOwnWhere = {"\tstarting", 0};
Where* gWhere = &gOwnWhere;

namespace {
// Not empty, because strstr finds an empty string in every file name, and describe would then take
// any module for a private copy before nameCopies has run.
char gCopies[64] = "\x01";
}

// With "a.so\tload" in place, writing starts at index 5 and the path stays; text without a tab is
// overwritten from index 0.
void enterPhase(const char* phase) {
    char* text = gWhere->text;
    char* tab = std::strchr(text, '\t');
    std::size_t at = tab ? static_cast<std::size_t>(tab - text) + 1 : 0;
    std::snprintf(text + at, sizeof gWhere->text - at, "%s%s", tab ? "" : "\t", phase);
}

void nameCopies(unsigned long process) {
    std::snprintf(gCopies, sizeof gCopies, "%s", simhost::copiesFolderName(process).c_str());
}

void describe(char* out, std::size_t size, std::uintptr_t address, const char* file, std::uintptr_t base) {
    const char* slash = std::strrchr(file, '/');
    const char* backslash = std::strrchr(file, '\\');
    const char* name = std::max(slash, backslash);
    name = name ? name + 1 : file;
    if (*file && std::strstr(file, gCopies) && *name)
        std::snprintf(out, size, "%s+0x%lx", name, static_cast<unsigned long>(address - base));
    else
        std::snprintf(out, size, "0x%08lx", static_cast<unsigned long>(address));
}

void report(const char* text, int status) { channel::sendReport(gWhere->text, text, status); }

}  // namespace faults

namespace {
std::map<std::string, std::string> gSkipped;
}

std::string place(const std::string& path, const std::string& phase) { return path + "\t" + phase; }

void enter(const std::string& path, const std::string& phase) {
    std::snprintf(faults::gWhere->text, sizeof faults::gWhere->text, "%s", place(path, phase).c_str());
}

// A second report for the same place replaces the first.
void skip(const std::string& place, const std::string& report) { gSkipped[place] = report; }

std::optional<std::string> skipped(const std::string& place) {
    auto found = gSkipped.find(place);
    if (found == gSkipped.end()) return std::nullopt;
    return found->second;
}

// Splits at the first two tabs only: "a.so\tload\tx\ty" gives the text "x\ty". Without a tab, the
// whole report becomes the path.
Report parse(const std::string& report) {
    Report r;
    std::size_t a = report.find('\t');
    std::size_t b = a == std::string::npos ? a : report.find('\t', a + 1);
    r.path = report.substr(0, a);
    if (a != std::string::npos) r.phase = report.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    if (b != std::string::npos) r.text = report.substr(b + 1);
    return r;
}

void bounded(const char* what) { faults::report(what, kBounded); }

}  // namespace isolation
