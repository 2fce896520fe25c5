// The small operations the conversion steps share on a triple and the conversion state
// (height flag: true = orthometric; undulation N; valid), in one place for every step file.
#pragma once

#include <cstdint>

namespace CVT::detail {

inline void Copy3(const double in[3], double out[3]) { out[0] = in[0], out[1] = in[1], out[2] = in[2]; }

// The height kind the flag stands for: 2 orthometric, 1 ellipsoidal.
inline uint32_t HeightKindOfFlag(bool flag) { return flag ? 2u : 1u; }

// The height made ellipsoidal (h = H + N) when it is orthometric and N is known.
inline void ToEllipsoidal(bool* flag, const float* N, const bool* valid, double q[3]) {
    if (*flag && *valid) {
        *flag = false;
        q[2] += *N;
    }
}

// The height made orthometric (H = h - N) when it is ellipsoidal and N is known.
inline void ToOrthometric(bool* flag, const float* N, const bool* valid, double q[3]) {
    if (!*flag && *valid) {
        *flag = true;
        q[2] -= *N;
    }
}

}  // namespace CVT::detail
