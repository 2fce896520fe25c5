/*
 * Counts refused values per cause text in one process-wide tally. Noting and taking hold the same
 * mutex, so a count lands wholly before or wholly after a take.
 */
#include "TBX_RefusedValues.h"

#include <cstring>
#include <mutex>

#include "TBX_Controller.h"

namespace TBX {
namespace {

struct TallyT {
    std::mutex lock;
    std::vector<RefusedValuesT> causes;
    // The last value noted: the same position refused at once for the same cause again.
    bool hasLast = false;
    std::string lastCause;
    double last[3] = {};
};

TallyT& Tally() {
    static TallyT tally;
    return tally;
}

}  // namespace

void NoteRefusedValue(const CVT::ErrorC& error, double x, double y, double z) {
    std::string cause = OneLineErrorText(error.what());
    if (cause.empty()) cause = "coordinate conversion error " + std::to_string(error.GetId());
    TallyT& t = Tally();
    const std::lock_guard<std::mutex> hold(t.lock);
    const double at[3] = {x, y, z};
    // The comparison is bytewise: a NaN matches the same NaN, while 0.0 and -0.0 count as two
    // positions.
    if (t.hasLast && t.lastCause == cause && std::memcmp(t.last, at, sizeof at) == 0) return;
    t.hasLast = true;
    t.lastCause = cause;
    std::memcpy(t.last, at, sizeof at);
    for (RefusedValuesT& c : t.causes)
        if (c.cause == cause) {
            ++c.values;
            return;
        }
    // With 31 causes held, a new text is renamed; the second loop finds that shared entry, or it
    // is appended as the 32nd.
    if (t.causes.size() + 1 >= kMaxRefusalCauses) cause = "other causes";
    for (RefusedValuesT& c : t.causes)
        if (c.cause == cause) {
            ++c.values;
            return;
        }
    t.causes.push_back({cause, 1});
}

std::vector<RefusedValuesT> TakeRefusedValues() {
    TallyT& t = Tally();
    const std::lock_guard<std::mutex> hold(t.lock);
    std::vector<RefusedValuesT> out;
    out.swap(t.causes);
    // Without this, a repeat of the last position after the take would go uncounted.
    t.hasLast = false;
    return out;
}

}  // namespace TBX
