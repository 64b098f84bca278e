// Both ends of a child's result pipe: the frames written, and read back.
#include "channel.h"

#include <algorithm>
#include <cstdio>

namespace isolation::channel {

// The length counts the bytes of `out`, so the result may itself hold newlines or '!': status 0
// and "hi" go out as "=0 2\nhi".
void sendResult(int status, const std::string& out) {
    // Appended rather than "=" + ..., which GCC 12 at -O2 takes for an
    // overlapping copy (-Wrestrict).
    std::string frame = "=";
    frame.append(std::to_string(status)).append(" ").append(std::to_string(out.size())).append("\n").append(out);
    write(frame.data(), frame.size());
}

void sendReport(const char* where, const char* text, int status) {
    char report[1024];
    int n = std::snprintf(report, sizeof report, "!%c%s\t%s", status == kBounded ? 'b' : 'c', where, text);
    if (n < 0) n = 0;
    // snprintf returns the length the whole text would have had, so a longer report is clamped to
    // the 1023 characters that are in the buffer.
    if (n > static_cast<int>(sizeof report) - 1) n = sizeof report - 1;
    write(report, static_cast<std::size_t>(n));
    endNow(status);
}

// The order of the cases decides: a timeout outranks a report, a report outranks the signal, and
// the exit status is judged last. A complete result is kept whichever case applies.
Outcome conclude(const std::string& data, bool timedOut, int signal, unsigned long exitStatus, const std::string& last) {
    Outcome o;
    std::size_t rest = 0;
    if (!data.empty() && data[0] == '=') {
        int status = 0;
        unsigned long length = 0;
        int header = 0;
        std::size_t newline = data.find('\n');
        // %n must land on the newline, so nothing may follow the length. For "=0 2\nhi" both are 4
        // and `rest` becomes 7, where a report made after the result would start. A cut-off result
        // leaves `rest` at 0 and no result.
        if (newline != std::string::npos &&
            std::sscanf(data.c_str(), "=%d %lu%n", &status, &length, &header) == 2 &&
            static_cast<std::size_t>(header) == newline && data.size() - newline - 1 >= length) {
            o.result = data.substr(newline + 1, length);
            o.status = status;
            rest = newline + 1 + length;
        }
    }
    if (timedOut) {
        o.kind = Outcome::Kind::TimedOut;
        o.report = last + "\t";
    } else if (data.size() >= rest + 2 && data[rest] == '!') {
        o.kind = data[rest + 1] == 'b' ? Outcome::Kind::Bounded : Outcome::Kind::Crashed;
        o.report = data.substr(rest + 2, 1024);  // as long as a report is written; the rest is not its
    } else if (signal) {
        o.kind = Outcome::Kind::Crashed;
        o.report = last + "\tsignal " + std::to_string(signal);
    } else if (!o.result && exitStatus == kCrashed) {
        o.kind = Outcome::Kind::Crashed;  // the handler found its pipe closed
        o.report = last + "\tno report";
    } else if (!o.result || exitStatus != static_cast<unsigned long>(o.status)) {
        // Either no whole result came, or the exit status differs from the one framed with it, as
        // when unloading changes it.
        o.kind = Outcome::Kind::Ended;
        o.exitStatus = exitStatus;
        o.report = last + "\t";
    } else {
        o.kind = Outcome::Kind::Finished;
    }
    return o;
}

void keepOutput(Outcome& o, const char* data, std::size_t size) {
    // The min keeps the unsigned subtraction from wrapping. Output that fits exactly is not marked
    // as cut.
    const std::size_t room = kMaxOutput - std::min(kMaxOutput, o.output.size());
    o.output.append(data, std::min(room, size));
    if (size > room) o.outputCut = true;
}

}  // namespace isolation::channel
