// The sine and cosine of the last few angles a conversion met, found again by the angle's
// exact bits. One chain of steps meets the same latitude and longitude in several places
// (the geodetic-Cartesian formulas, the quality rotation, the map projection): with a memo
// each pair is computed once per point. A pair found is the one std::sin and std::cos gave
// for those bits, so results stay what they are without the memo.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace CVT {

class SinCosMemoC {
public:
    static constexpr uint32_t ENTRIES = 4;

    void Get(double angle, double& s, double& c) {
        const uint64_t bits = std::bit_cast<uint64_t>(angle);
        for (uint32_t k = 0; k < m_ulUsed; ++k)
            if (m_ullBits[k] == bits) {
                s = m_dSin[k];
                c = m_dCos[k];
                ++m_ullReused;
                return;
            }
        s = std::sin(angle);
        c = std::cos(angle);
        ++m_ullComputed;
        const uint32_t k = m_ulNext;
        m_ulNext = (m_ulNext + 1) % ENTRIES;
        if (m_ulUsed < ENTRIES) ++m_ulUsed;
        m_ullBits[k] = bits;
        m_dSin[k] = s;
        m_dCos[k] = c;
    }

    // Pairs computed and pairs served again (a hook for tests that count the work).
    uint64_t GetComputed() const { return m_ullComputed; }
    uint64_t GetReused() const { return m_ullReused; }

private:
    uint64_t m_ullBits[ENTRIES] = {};
    double m_dSin[ENTRIES] = {};
    double m_dCos[ENTRIES] = {};
    uint32_t m_ulUsed = 0;
    uint32_t m_ulNext = 0;
    uint64_t m_ullComputed = 0;
    uint64_t m_ullReused = 0;
};

// The pair from the memo when there is one, else computed.
inline void SinCos(SinCosMemoC* memo, double angle, double& s, double& c) {
    if (memo) {
        memo->Get(angle, s, c);
    } else {
        s = std::sin(angle);
        c = std::cos(angle);
    }
}

}  // namespace CVT
