// The inspector's work in a child: one library loaded into the simulated
// host, and what the host received, the check found or the reference's
// calls gave, sent back as one message.
#include "check.h"
#include "inspector.h"
#include "isolation.h"
#include "reference.h"
#include "wire.h"

namespace inspector {

int inspect(const Options& o, const std::string& path, std::string& out) {
    simhost::Host::onBound = &isolation::bounded;
    std::string error;
    // The parent names the library itself: the path is taken off the reason.
    auto refuse = [&] {
        const std::string prefix = path + ": ";
        out = wire::send(wire::Refusal{error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error});
        return 0;
    };
    isolation::enter(path, "loading");
    if (o.reference) {
        std::optional<inspection::LibraryFacts> facts = inspection::gatherFacts(path, error);
        if (!facts) return refuse();
        out = wire::send(wire::Reference{std::move(*facts)});
    } else if (o.checking) {
        isolation::enter(path, "REALPluginMain");
        // A member that crashed in an earlier run is not called again.
        auto report = simhost::checkLibrary(path, o.profile, error, [&](const std::string& member) {
            auto report = isolation::skipped(isolation::place(path, member));
            if (!report) isolation::enter(path, member);
            return report;
        });
        if (!report) return refuse();
        out = wire::send(wire::Check{report->classes, report->globals, report->violations, report->notes,
                                     needs::classNames(report->received)});
    } else {
        auto library = simhost::Library::load(path, error);
        if (!library) return refuse();
        simhost::Host host(o.profile);
        isolation::enter(path, "REALPluginMain");
        host.start(*library);
        out = wire::send(wire::Listing{simhost::recordingOf(host)});
        // Held until the process ends, as a host holds its plug-ins: the
        // unload comes after the result, where a fault in it is its own report.
        (void)library.release();
    }
    return 0;
}

}  // namespace inspector
