/*
 * Turns a TextT into the text a block prints. The enum value indexes one table of tokens, and the
 * device holder's text switch then decides between the row's built-in text and a load by the row's
 * number. A named row whose load fails is reported through the assertion hook and gives an empty
 * text; a row without a name is loaded with no such check. The hook is a single pointer shared by
 * the whole process, and other blocks report through it as well.
 */
#include "TBX_FormatterTexts.h"

#include <array>
#include <string>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Uti/BSS_UTI_String.h"
#include "TBX_Controller.h"

namespace TBX {
namespace {

// Rows stand in the order of TextT, since textToken indexes by the enum value: PosNone is 59 and
// finds the row with number 5238. A new enumerator needs its row at the same place. A row too few
// still compiles, because the array fills its end with null texts, and widen would then read
// through a null pointer.
constexpr std::array<TextTokenT, static_cast<size_t>(TextT::Count)> kTokens{{
    {"V_NO_EDMTYPE_TOK", 4419, "No EDM Type"},
    {"V_INFRARED_DIST_TOK", 4422, "Infrared Dist"},
    {"V_RED_LASER_TOK", 4420, "Red Laser"},
    {"V_EDMTYPE_LO_TOK", 4421, "LO"},
    {"V_UNKNOWN_TOK", 5166, "Unknown"},
    {"V_STANDARD_TOK", 4416, "Standard"},
    {"V_FAST_TOK", 4722, "Fast"},
    {"V_TRACKING_TOK", 4415, "Tracking"},
    {"V_RAPID_TRACKING_TOK", 4417, "Rapid Tracking"},
    {"V_AVERAGING_TOK", 4418, "Averaging"},
    {"V_EM_SYNCHRO_TRACK_TOK", 6473, "SynchroTracking"},
    {"V_EM_PRECISE_TOK", 6610, "Precise"},
    {"V_TBX_CTRL_TOK", 7639, "CTRL"},
    {"V_TBX_ADJ_TOK", 7640, "ADJ"},
    {"V_TBX_REF_TOK", 7641, "REF"},
    {"V_TBX_AVG_TOK", 7644, "AVGE"},
    {"V_TBX_MEAS_TOK", 7643, "MEAS"},
    {"V_TBX_NAV_TOK", 7642, "NAV"},
    {"V_TBX_EST_TOK", 7645, "EST"},
    {"V_TBX_NONE_TOK", 7646, "NONE"},
    {"V_SCREENSHOT_TOK", 7744, "Screenshot"},
    {"V_FIELDSKETCH_TOK", 7935, "Field Sketch"},
    {"V_OVERVIEW_CAM_TOK", 7746, "Wide-angle"},
    {"V_DATALOGGER_CAM_TOK", 7748, "Datalogger camera"},
    {"V_ONAXIS_CAM_TOK", 7747, "Tele camera"},
    {"V_JOB_AVERAGING_AVERAGE_TOK", 5953, "Average"},
    {"V_JOB_AVERAGING_ABS_DIFF_TOK", 5954, "Absolute Diffs"},
    {"V_JOB_AVERAGING_OFF_TOK", 5955, "Off"},
    {"V_JOB_POINTS_OTS_GPS_TOK", 5956, "OTS & GPS"},
    {"V_JOB_POINTS_OTS_TOK", 5957, "OTS Only"},
    {"V_JOB_POINTS_GPS_TOK", 5958, "GPS Only"},
    {"V_WEIGHTED_TOK", 6607, "Weighted"},
    {"V_UNWEIGHTED_TOK", 6608, "Unweighted"},
    {"V_LOCK_TOK", 5247, "Lock"},
    {"V_ON_TOK", 5566, "On"},
    {"V_OFF_TOK", 5567, "Off"},
    {"V_USER_DEFINED_PRISM_TOK", 4405, "User Defined"},
    {"V_USER_TAPE_TOK", 4406, "User Tape"},
    {"V_USER_PRISM_TOK", 4407, "User Prism"},
    {"V_UNKNOWN_PRISM_TOK", 4408, "Unknown"},
    {"V_ROUND_PRISM_TOK", 4409, "Round Prism"},
    {"V_NO_PRISM_TOK", 4410, "None"},
    {"V_MINI_ZERO_PRISM_TOK", 4411, "Mini Zero Prism"},
    {"V_MINI_PRISM_TOK", 4412, "Mini Prism"},
    {"V_360_DEG_PRISM_TOK", 4413, "360 Deg Prism"},
    {"V_360_DEG_MIN_PRISM_TOK", 4414, "360 Deg Mini Prism"},
    {"V_TAPE_TOK", 5875, "Tape"},
    {"V_KDZ_TAPE_TOK", 7632, "KDZ Tape"},
    {"V_MA_360_DEG_PRISM_TOK", 7633, "360 Deg Prism (MA)"},
    {"V_REFL_RFX417_PRISM_TOK", 9984, "RFX417 Prism"},
    {"V_RTK_SOLUTION_TYPE_NETWORK_TOK", 7872, "Network solution"},
    {"V_RTK_SOLUTION_TYPE_SINGLE_BASELINE_TOK", 7873, "Single baseline"},
    {"V_YES_TOK", 5094, "Yes"},
    {"V_NO_TOK", 5095, "No"},
    {"V_SOUTH_SHORT_TOK", 4423, "S"},
    {"V_NORTH_SHORT_TOK", 4424, "N"},
    {"V_WEST_SHORT_TOK", 4425, "W"},
    {"V_EAST_SHORT_TOK", 4426, "E"},
    {nullptr, 8554, ""},
    {nullptr, 5238, "None"},
    {nullptr, 5167, "OTS"},
    {nullptr, 6537, "GNSS Code Only"},
    {nullptr, 5172, "GPS Code only"},
    {nullptr, 6540, "Code only"},
    {nullptr, 6539, "GNSS Float"},
    {nullptr, 5628, "GPS float"},
    {nullptr, 6542, "Float"},
    {nullptr, 6538, "GNSS Fixed"},
    {nullptr, 5173, "GPS fixed"},
    {nullptr, 6541, "Fixed"},
    {nullptr, 5168, "Level"},
    {nullptr, 5629, "Hidden Point"},
    {nullptr, 5631, "COGO"},
    {nullptr, 5630, "Fixed (Height)"},
    {nullptr, 5632, "Fixed (Position)"},
    {nullptr, 5633, "Fixed (Pos & Ht)"},
    {nullptr, 8554, ""},
}};

std::u16string widen(const char* text) {
    std::u16string out;
    // The step through unsigned char keeps bytes above 127 from being sign-extended: byte 0xB0
    // becomes 0x00B0, not 0xFFB0.
    for (const char* c = text; *c; ++c) out += static_cast<char16_t>(static_cast<unsigned char>(*c));
    return out;
}

// Null means that BSS::ERR::Assert takes the reports. Access is not locked, so install a hook
// before other threads use the blocks.
TextAssertHookT g_assertHook = nullptr;

}  // namespace

TextAssertHookT setTextAssertHook(TextAssertHookT hook) {
    TextAssertHookT before = g_assertHook;
    g_assertHook = hook;
    return before;
}

void reportAssertion(const char* expression, const char* source, int line) {
    if (g_assertHook) g_assertHook(expression, source, line);
    else BSS::ERR::Assert(expression, 0, 0, source, line);
}

// The index is not checked; TextT::Count is one past the last row and must not be passed.
const TextTokenT& textToken(TextT t) { return kTokens[static_cast<size_t>(t)]; }

std::u16string fixedText(TextT t, const char* source, const char* variable) {
    const TextTokenT& token = textToken(t);
    // Tested first, so with the switch set no load is tried and no assertion can arise. A device
    // holder must exist by now.
    if (ControllerC::getDeviceHolder()->getTextSwitch()) return widen(token.text);
    if (!token.name) {
        // This constructor gives no success answer to test, so a failed load goes unreported here.
        const BSS::UTI::StringC loaded(0, token.number);
        return loaded.c_str();
    }
    BSS::UTI::StringC loaded;
    if (!loaded.LoadTxt(0, token.number)) {
        // For TextT::Yes and the default variable name this reads "strText.LoadTxt( 0, V_YES_TOK
        // )".
        const std::string expr = std::string(variable) + ".LoadTxt( 0, " + token.name + " )";
        reportAssertion(expr.c_str(), source, __LINE__);
        return std::u16string();
    }
    return loaded.c_str();
}

}  // namespace TBX
