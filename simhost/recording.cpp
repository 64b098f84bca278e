#include "recording.h"

namespace simhost {

Recording recordingOf(const Host& host) {
    return {host.profile(), host.log(), host.classes(), host.globals(), host.released()};
}

}  // namespace simhost
