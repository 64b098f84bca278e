// A copy of a tracing twin whose reports a test reads (built from the twin's
// sources with fixtures/capture_trace.cpp), started in a simulated host.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support.h"

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Traced {
    std::unique_ptr<simhost::Library> library;
    std::unique_ptr<simhost::Host> host;

    // The reports since start-up (or since the last forget()).
    std::vector<std::string> reports() const {
        auto text = reinterpret_cast<const char*(RBCALL*)()>(library->symbol("TraceText"));
        return linesOf(text());
    }
    std::vector<std::string> unloadReports() const {
        reinterpret_cast<void(RBCALL*)()>(library->symbol("ReportUnload"))();
        return reports();
    }
    void forget() const { reinterpret_cast<void(RBCALL*)()>(library->symbol("CaptureTrace"))(); }
    const simhost::RecordedMethod& method(std::string_view cls, std::string_view declaration) const {
        const simhost::RecordedClass* c = host->findClass(cls);
        EXPECT_TRUE(c) << cls;
        for (const simhost::RecordedMethod& m : c->methods)
            if (m.declaration == declaration) return m;
        ADD_FAILURE() << cls << " has no " << declaration;
        static const simhost::RecordedMethod none;
        return none;
    }
};

// The twin of the deliverable of this name, with this heap and zeroed
// allocation of start-up made to fail (0: none).
inline Traced startTraced(const std::string& name, simhost::Profile profile = {}, std::pair<int, int> failCalls = {}) {
    Traced t{loadPlugin(name + "Traced"), std::make_unique<simhost::Host>(std::move(profile))};
    t.forget();
    if (failCalls.first || failCalls.second) MemoryControl(*t.library).fail(failCalls.first, failCalls.second);
    t.host->start(*t.library);
    return t;
}
