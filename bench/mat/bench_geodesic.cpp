// GeoHelperC::GeodesicInverse on 10^5 seeded WGS84 pairs (radians) beside GeographicLib's
// Geodesic::Inverse on the same pairs (degrees) with one Geodesic built beforehand: the cost
// of the checks, the unit conversions and the ellipsoid cache on top of the library's
// solution. Both report pairs per second.
#include <GeographicLib/Geodesic.hpp>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "MAT_GeoHelper.h"

namespace {

constexpr double kA = 6378137.0, kF = 1 / 298.257223563;
constexpr size_t kPairs = 100000;
const double kPi = std::acos(-1.0);

struct PairT {
    double lat[2], lon[2];  // radians
    double latDeg[2], lonDeg[2];
};

// Both points uniform on the sphere.
const std::vector<PairT>& Pairs() {
    static const std::vector<PairT> pairs = [] {
        std::mt19937_64 rng(2013);
        std::uniform_real_distribution<double> u(-1, 1), lon(-kPi, kPi);
        std::vector<PairT> v(kPairs);
        for (PairT& p : v) {
            for (int i = 0; i < 2; ++i) {
                p.lat[i] = std::asin(u(rng));
                p.lon[i] = lon(rng);
                p.latDeg[i] = p.lat[i] * 180 / kPi;
                p.lonDeg[i] = p.lon[i] * 180 / kPi;
            }
        }
        return v;
    }();
    return pairs;
}

void BM_GeodesicInverse(benchmark::State& state) {
    const std::vector<PairT>& pairs = Pairs();
    double sum = 0;
    for (auto _ : state) {
        for (const PairT& p : pairs) {
            double s = 0, a1 = 0, a2 = 0;
            MAT::GeoHelperC::GeodesicInverse(p.lat, p.lon, kA, kF, s, a1, a2);
            sum += s + a1 + a2;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs.size()));
}

void BM_GeographicLibInverse(benchmark::State& state) {
    const std::vector<PairT>& pairs = Pairs();
    const GeographicLib::Geodesic g(kA, kF);
    double sum = 0;
    for (auto _ : state) {
        for (const PairT& p : pairs) {
            double s = 0, a1 = 0, a2 = 0;
            g.Inverse(p.latDeg[0], p.lonDeg[0], p.latDeg[1], p.lonDeg[1], s, a1, a2);
            sum += s + a1 + a2;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs.size()));
}

}  // namespace

BENCHMARK(BM_GeodesicInverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeographicLibInverse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
