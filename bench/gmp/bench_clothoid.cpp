// Points per second of the clothoid's GetPointAt (Romberg-integrated Fresnel integrals)
// beside a Gauss-Kronrod evaluation of the same points, with the ratio printed at the end.
#include <benchmark/benchmark.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "GMP_Clothoid.h"

namespace {

// Times two ways of finding points at the same distances along one clothoid. Curve builds that
// clothoid once, taking its end point from QuadraturePoint, the same routine that Quadrature
// times. Both loops report items per second, and RatioReporter divides the two rates by name once
// the runs are over.
constexpr int kPoints = 1024;
// The direction turns by length / (2 * radius) = 100 / 500 = 0.2 radians, from 0.3 at the start to
// 0.1 at the end; halfway along it has turned only 0.05.
constexpr double kStartDirection = 0.3, kRadius = 250.0, kLength = 100.0;

GMP::Point3DC P(double x, double y) {
    GMP::Point3DC p(GMP::GetSharedSpatialReference(GMP::SpatialReferenceC::PROJECTED));
    p.SetXYZ(x, y, GMP::kUndefined);
    return p;
}

// The direction along a clothoid from a straight into the radius, turning clockwise.
double Phi(double s) { return kStartDirection - s * s / (2 * kRadius * kLength); }

// Integrates the cosine and sine of Phi from 0 to s, which gives the point relative to a start at
// the origin. The 5 limits how deep the interval is subdivided and 1e-12 is the relative error
// aimed for.
void QuadraturePoint(double s, double* px, double* py) {
    using boost::math::quadrature::gauss_kronrod;
    *px = gauss_kronrod<double, 61>::integrate([](double t) { return std::cos(Phi(t)); }, 0.0, s, 5, 1e-12);
    *py = gauss_kronrod<double, 61>::integrate([](double t) { return std::sin(Phi(t)); }, 0.0, s, 5, 1e-12);
}

GMP::ClothoidC& Curve() {
    static GMP::ClothoidC* pCurve = [] {
        auto* c = new GMP::ClothoidC(GMP::GetSharedSpatialReference(GMP::SpatialReferenceC::PROJECTED));
        double ex = 0, ey = 0;
        QuadraturePoint(kLength, &ex, &ey);
        // kStartDirection is not passed: it enters only through the end point, which therefore has
        // to come from the same radius and length.
        c->Define(P(0, 0), P(ex, ey), GMP::kUndefined, kRadius, kLength, true, GMP::kUndefined);
        return c;
    }();
    return *pCurve;
}

void Own(benchmark::State& state) {
    const GMP::ClothoidC& c = Curve();
    GMP::Point3DC p(c.GetSpatialReferenceRef());
    // An untimed trial at mid-length; a negative result ends the benchmark before any timing.
    if (c.GetPointAt(kLength / 2, 0.0, &p, 2, 0, nullptr, nullptr) < 0) {
        state.SkipWithError("the clothoid is not usable");
        return;
    }
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            // The product is formed first, in double, so the division is not an integer one.
            // Distances run from 0 to about 99.9, leaving out the end.
            c.GetPointAt(kLength * i / kPoints, 0.0, &p, 2, 0, nullptr, nullptr);
            sink += p.GetX();
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void Quadrature(benchmark::State& state) {
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            double x = 0, y = 0;
            QuadraturePoint(kLength * i / kPoints, &x, &y);
            sink += x;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double own = rate_["Clothoid_GetPointAt"], quad = rate_["GaussKronrod_Fresnel"];
        // Nothing is printed if the quadrature benchmark did not run, as its rate is then 0.
        if (quad > 0) std::printf("clothoid/Gauss-Kronrod points per second: %.2f\n", own / quad);
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

// These names are the keys Finalize looks up.
BENCHMARK(Own)->Name("Clothoid_GetPointAt");
BENCHMARK(Quadrature)->Name("GaussKronrod_Fresnel");

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
