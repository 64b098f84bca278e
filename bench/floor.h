// What the floor library is handed before its start-up: the records it will
// hand the host, as a library would keep them.
#pragma once

#include <cstdint>

#include "records.h"

// A shared method that an old host takes as a global method named after its
// class.
struct FloorGlobal {
    const char* className;
    MethodDefinition method;
};

// Exported by the floor library beside REALPluginMain.
using FloorHandOverFn = void RBCALL(ClassDefinition* classes, std::int32_t classCount, FloorGlobal* globals,
                                    std::int32_t globalCount);
