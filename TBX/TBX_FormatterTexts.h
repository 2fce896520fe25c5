// The fixed texts of the data blocks: one table of tokens {name, number, built-in text}.
//
// With the output-device holder's text switch set (every conversion runs so) a text is its
// built-in English form. With it clear the text is loaded by its token number through the
// text provider (module 0); a failed load of a named token reports the assertion
// "<variable>.LoadTxt( 0, <token name> )" under the block's source name and gives an empty
// text, which the caller still writes as valid. Rows known only by number load without
// assertion.
#pragma once

#include <cstdint>
#include <string>

namespace TBX {

enum class TextT : uint16_t {
    NoEdmType, InfraredDist, RedLaser, EdmTypeLo,
    Unknown, Standard, Fast, Tracking, RapidTracking, Averaging, SynchroTrack, Precise,
    Ctrl, Adj, Ref, Avg, Meas, Nav, Est, None,
    Screenshot, FieldSketch, OverviewCam, DataloggerCam, OnAxisCam,
    JobAveragingAverage, JobAveragingAbsDiff, JobAveragingOff,
    JobPointsOtsGps, JobPointsOts, JobPointsGps, Weighted, Unweighted,
    Lock, On, Off,
    UserDefinedPrism, UserTape, UserPrism, UnknownPrism, RoundPrism, NoPrism, MiniZeroPrism,
    MiniPrism, Prism360, MiniPrism360, Tape, KdzTape, Prism360Ma, Rfx417Prism,
    RtkNetwork, RtkSingleBaseline, Yes, No, South, North, West, East,
    // Known by number only: no assertion on a failed load.
    Class11, PosNone, PosOts, PosGnssCode, PosGpsCode, PosCode, PosGnssFloat, PosGpsFloat,
    PosFloat, PosGnssFixed, PosGpsFixed, PosFixed, PosLevel, PosHidden, PosCogo,
    PosFixedHeight, PosFixedPosition, PosFixedPosHeight, PosFixedAlt,
    Count
};

struct TextTokenT {
    const char* name;  // null: known by number only
    uint16_t number;
    const char* text;
};

const TextTokenT& textToken(TextT t);

// The text of a token as the current switch gives it; `variable` and `source` name the
// failed load in the assertion ("strText", "TBX_BasisData" for most callers).
std::u16string fixedText(TextT t, const char* source = "TBX_BasisData",
                         const char* variable = "strText");

// Where a failed load is reported: BSS::ERR::Assert unless a test installs its own (null
// restores it). Answers the hook in place before.
using TextAssertHookT = void (*)(const char* expression, const char* source, int line);
TextAssertHookT setTextAssertHook(TextAssertHookT hook);
// Reports a failed assertion of a block through the same hook.
void reportAssertion(const char* expression, const char* source, int line);

}  // namespace TBX
