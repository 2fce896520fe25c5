// PROJ as the independent oracle of the projection tests (linked into tests only).
// Operations are plain PROJ strings: geodetic side in radians (longitude, latitude),
// projected side in metres (x, y) in PROJ's axis order.
#pragma once

#include <proj.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace oracle {

constexpr double kDeg = 3.141592653589793 / 180;

class ProjC {
public:
    explicit ProjC(const std::string& definition) {
        ctx_ = proj_context_create();
        pj_ = proj_create(ctx_, definition.c_str());
        if (!pj_) {
            proj_context_destroy(ctx_);
            throw std::runtime_error("PROJ refuses " + definition);
        }
    }
    ~ProjC() {
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    ProjC(const ProjC&) = delete;
    ProjC& operator=(const ProjC&) = delete;

    // (lat, lon) radians -> (x, y) metres.
    void Forward(double lat, double lon, double& x, double& y) const {
        PJ_COORD c = proj_trans(pj_, PJ_FWD, proj_coord(lon, lat, 0, 0));
        x = c.xy.x;
        y = c.xy.y;
    }
    // (x, y) metres -> (lat, lon) radians.
    void Inverse(double x, double y, double& lat, double& lon) const {
        PJ_COORD c = proj_trans(pj_, PJ_INV, proj_coord(x, y, 0, 0));
        lon = c.lp.lam;
        lat = c.lp.phi;
    }
    // Meridian convergence (radians, PROJ's sign) and point scale at (lat, lon).
    void Factors(double lat, double lon, double& convergence, double& scale) const {
        PJ_FACTORS f = proj_factors(pj_, proj_coord(lon, lat, 0, 0));
        convergence = f.meridian_convergence;
        scale = f.meridional_scale;
    }

private:
    PJ_CONTEXT* ctx_ = nullptr;
    PJ* pj_ = nullptr;
};

// A PROJ operation on whole coordinate triples, in PROJ's own units and axis order.
class ProjOp {
public:
    explicit ProjOp(const std::string& def) : ctx_(proj_context_create()), pj_(proj_create(ctx_, def.c_str())) {
        if (!pj_) {
            proj_context_destroy(ctx_);
            throw std::runtime_error("PROJ refuses " + def);
        }
    }
    ~ProjOp() {
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    ProjOp(const ProjOp&) = delete;
    ProjOp& operator=(const ProjOp&) = delete;
    void Run(const double in[3], double out[3], PJ_DIRECTION dir = PJ_FWD) const {
        PJ_COORD r = proj_trans(pj_, dir, proj_coord(in[0], in[1], in[2], 0));
        out[0] = r.v[0], out[1] = r.v[1], out[2] = r.v[2];
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

// Seeded uniform points (degrees in, radians out) inside a box.
class BoxSamplerC {
public:
    BoxSamplerC(unsigned seed, double lat0, double lat1, double lon0, double lon1)
        : gen_(seed), lat_(lat0, lat1), lon_(lon0, lon1) {}
    void Next(double& lat, double& lon) {
        lat = lat_(gen_) * kDeg;
        lon = lon_(gen_) * kDeg;
    }

private:
    std::mt19937 gen_;
    std::uniform_real_distribution<double> lat_, lon_;
};

}  // namespace oracle
