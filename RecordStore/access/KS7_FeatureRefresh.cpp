// The point-link refresh of decoded feature geometry.
#include "access/KS7_FeatureRefresh.h"

#include "access/KS7_PointFilter.h"
#include "access/KS7_PointRead.h"
#include "records/KS7_FeatureGeometry.h"

#include "GMP_CircularArc.h"
#include "GMP_CoordSysDef.h"
#include "GMP_Line.h"
#include "GMP_Multipoint.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

using GMP::E_FAIL;
using GMP::E_INVALIDARG;
using GMP::Point3DC;
using GMP::RefPtrC;
using GMP::S_OK;
using GMP::SegmentC;
using GMP::SpatialReferenceC;
using GMP::StatusT;

// What became of a linked vertex: converted into the target reference (OK), resolved but
// not convertible (RESOLVED), or without a point (LOST).
enum class LinkE : uint8_t { LOST, RESOLVED, OK };
// The point may be used only while Ok() holds. RESOLVED tells callers that the linked point exists
// but has no usable place in the target, which the polyline rebuild treats differently from LOST.
struct LinkT {
    Point3DC point;
    LinkE state = LinkE::LOST;
    bool Ok() const { return state == LinkE::OK; }
};

// Converts a resolved point into the target reference (empty points and points already
// in it stay as they are).
bool Convert(Point3DC& p, const RefPtrC<SpatialReferenceC>& target) {
    // Without a coordinate-system definition the set is null and Project still runs. Its status
    // alone decides between OK and RESOLVED.
    RefPtrC<GMP::CoordSysDefI> def;
    GMP::GeoTransformationSetC* set = GMP::GetCoordSysDef(def) >= 0 && def ? def->GetGeoTransformationSet() : nullptr;
    return p.Project(target, set) >= 0;
}

// A vertex with id 0 carries no link, so it comes back LOST, just like one whose point record is
// gone.
LinkT Resolve(uint16_t handle, const Point3DC& vertex, const RefPtrC<SpatialReferenceC>& target) {
    LinkT l;
    if (KS7_ResolvePointLink(handle, vertex.GetId(), l.point) != S_OK) return l;
    l.state = Convert(l.point, target) ? LinkE::OK : LinkE::RESOLVED;
    return l;
}

// Ids, the defined coordinates and their values (exact).
bool Differ(const Point3DC& a, const Point3DC& b) {
    // The comparison has no tolerance, so the smallest change of a coordinate counts. The
    // undefined test comes before the values, so two missing heights are equal, while (1, 2,
    // undefined) and (1, 2, 0) differ.
    if (a.GetId() != b.GetId()) return true;
    const double av[3] = {a.GetX(), a.GetY(), a.GetZ()}, bv[3] = {b.GetX(), b.GetY(), b.GetZ()};
    for (int i = 0; i < 3; ++i) {
        const bool ad = !GMP::IsUndefined(av[i]), bd = !GMP::IsUndefined(bv[i]);
        if (ad != bd || (ad && av[i] != bv[i])) return true;
    }
    return false;
}

// The segments of a path (or ring), in order.
std::vector<RefPtrC<SegmentC>> SegmentsOf(const GMP::PolycurveC& path) {
    // Segments that cannot be fetched are skipped without an error. The list holds references of
    // its own, so its order and contents stay fixed while the caller works on the path.
    std::vector<RefPtrC<SegmentC>> out;
    for (uint32_t i = 0; i < path.GetSegmentCount(); ++i) {
        RefPtrC<SegmentC> s;
        if (path.GetSegment(i, s) >= 0 && s) out.push_back(s);
    }
    return out;
}

// Turns memory shortage into a null reference, which the callers report as E_FAIL.
template <class T, class... A>
RefPtrC<SegmentC> New(A&&... args) {
    try {
        return RefPtrC<SegmentC>(new T(std::forward<A>(args)...));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

RefPtrC<SegmentC> Line(const Point3DC& a, const Point3DC& b) { return New<GMP::LineC>(a, b); }

// An arc of the old arc's kind through new end points, or the line between them when the
// arc cannot be built. Mode 1: by the centre m (tolerance 0.001); 4: through m; else by
// the old radius.
RefPtrC<SegmentC> Arc(const GMP::CircularArcC& old, const Point3DC& p, const Point3DC& e, const Point3DC* m,
                      const RefPtrC<SpatialReferenceC>& ref) {
    // The old arc supplies only mode, turn flag and radius; both end points come from the caller.
    // The result is null only when memory runs out, because a geometric failure falls back to a
    // line.
    RefPtrC<GMP::CircularArcC> arc;
    try {
        arc = new GMP::CircularArcC(ref);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const uint8_t turn = old.GetTurnFlag() ? 1 : 0;
    StatusT hr;
    switch (old.GetDefinitionMode()) {
    case 1: hr = m ? arc->SetByCentre(p, e, *m, turn, 0.001) : E_FAIL; break;
    case 4: hr = m ? arc->SetByThreePoints(p, *m, e) : E_FAIL; break;
    default: hr = arc->SetByRadius(p, e, old.GetRadius(), turn); break;
    }
    // Moved points may no longer fit the old definition, for instance three points now in one
    // line. This is no error: the straight connection keeps the path joined.
    if (hr < 0) return Line(p, e);
    return RefPtrC<SegmentC>(arc.Get());
}

// The defining point of an arc that carries a link of its own: the centre of mode 1, the
// third point of mode 4; null for the other modes or when the arc has none.
const Point3DC* DefiningPoint(const GMP::CircularArcC& arc) {
    // A centre with neither plane coordinates nor an id counts as absent. One with an id but no
    // coordinates is still returned, because its link can supply them.
    if (arc.GetDefinitionMode() == 1) {
        const Point3DC* centre = arc.GetCentre();
        return centre->HasXY() || centre->GetId() ? centre : nullptr;
    }
    if (arc.GetDefinitionMode() == 4) return arc.GetThirdPoint();
    return nullptr;
}

// A multipoint curve being built: start, inner vertices and end.
struct CurveBuildT {
    // Build does not look at hasStart, so callers must make sure that a start was set before they
    // call it.
    bool hasStart = false, hasEnd = false;
    Point3DC start, end;
    std::vector<Point3DC> inner;
    int16_t code = 0;

    // The last inner vertex becomes the end; false without inner vertices.
    bool EndAtLastInner() {
        // With inner vertices A, B, C the end becomes C and A, B stay inner, so the vertex is not
        // stored twice.
        if (inner.empty()) return false;
        end = inner.back();
        hasEnd = true;
        inner.pop_back();
        return true;
    }
    // Without an end the curve closes on its start, a degenerate curve that keeps the single good
    // vertex. Any refused step gives null. AddPoints is skipped for an empty list, whose data
    // pointer may be null.
    RefPtrC<SegmentC> Build(const RefPtrC<SpatialReferenceC>& ref) const {
        RefPtrC<GMP::MultipointCurveC> c;
        try {
            c = new GMP::MultipointCurveC(ref);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (c->SetCurveCode(code) < 0 || c->SetStartPoint(start) < 0 || c->SetEndPoint(hasEnd ? end : start) < 0 ||
            (!inner.empty() && c->AddPoints(uint32_t(inner.size()), inner.data()) < 0))
            return nullptr;
        return RefPtrC<SegmentC>(c.Get());
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------
StatusT KS7_ResolvePointLink(uint16_t handle, uint32_t id, Point3DC& point) {
    // Two reads are needed: the first turns the key into a point id, the second finds the best
    // point under that id. Each failure before SetXYZ leaves `point` untouched.
    if (id == 0) return E_FAIL;
    KS7_POINTCOMBI rec{};
    rec.abstractPoint.key = id;
    KS7_POSITION pos{};
    if (KS7_FindPointCombi(handle, &rec, &pos, 7, 1, 0) != 0) return E_FAIL;
    // Only the point id is wanted from this first record, so its block is released before the
    // second read fills the same record.
    KS7_FreeBlobPointCombi(handle, &rec);
    // The record is captured by reference, so the same test serves the linked record here and the
    // best point after the second read.
    auto deleted = [&] { return (rec.abstractPoint.flags & KS7_POINT_DELETED) || (rec.techPoint.status & 1u); };
    if (deleted() || ::strnlen(rec.abstractPoint.pointId, sizeof rec.abstractPoint.pointId) >= 54) return E_FAIL;
    char pointId[sizeof rec.abstractPoint.pointId];
    // The id is copied out because the second read writes into the record that holds it.
    std::memcpy(pointId, rec.abstractPoint.pointId, sizeof pointId);
    if (KS7_ReadBestPoint(handle, pointId, &rec) != 0) return E_FAIL;
    if (rec.techPoint.dataBlock) KS7_FreeBlobPointCombi(handle, &rec);
    if (deleted()) return E_FAIL;
    const KS7_TECHPOINT& tp = rec.techPoint;
    double x = GMP::kUndefined, y = GMP::kUndefined, z = GMP::kUndefined;
    // Position types 0 and 4 leave x and y undefined. The height is decided separately, so a point
    // may come back with a height only.
    if (tp.positionType != 0 && tp.positionType != 4) {
        x = tp.coordX;
        y = tp.coordY;
    }
    if (tp.heightFlag) z = tp.coordZ;
    point.SetXYZ(x, y, z);
    // The vertex keeps the id it was linked by, even if the best point is another record. The link
    // thus survives the refresh, and Differ sees no change of id.
    point.SetId(id);
    if (tp.classB == 0) {
        point.SetSpatialReference(KS7_FeatureGeographicReference());
    } else {
        RefPtrC<GMP::CoordSysDefI> def;
        if (GMP::GetCoordSysDef(def) < 0 || !def) return E_FAIL;
        point.SetSpatialReference(def->GetLocalSpatialReference());
    }
    return S_OK;
}

// Stops at the first vertex that would change. An unlinked vertex (id 0) does not resolve and so
// also answers true; a path without segments answers false.
bool KS7_PathNeedsRefresh(uint16_t handle, const GMP::PolycurveC& path) {
    const RefPtrC<SpatialReferenceC>& target = path.GetSpatialReferenceRef();
    auto changes = [&](const Point3DC& v) {
        LinkT l = Resolve(handle, v, target);
        return !l.Ok() || Differ(l.point, v);
    };
    const std::vector<RefPtrC<SegmentC>> segments = SegmentsOf(path);
    for (size_t i = 0; i < segments.size(); ++i) {
        const SegmentC& s = *segments[i];
        // Only the first segment's start is tested, since each later start is taken to be the end
        // of the segment before it.
        if (i == 0 && changes(*s.GetStartPoint())) return true;
        if (changes(*s.GetEndPoint())) return true;
        // Arcs and multipoint curves have vertices besides their ends. Without these checks a
        // moved centre, third point or inner vertex would go unnoticed.
        if (s.GetType() == GMP::GMP_CIRCULARARC) {
            const Point3DC* m = DefiningPoint(static_cast<const GMP::CircularArcC&>(s));
            if (m && changes(*m)) return true;
        } else if (s.GetType() == GMP::GMP_MULTIPOINTCURVE) {
            const auto& c = static_cast<const GMP::MultipointCurveC&>(s);
            for (uint32_t k = 0; k < c.GetPointCount(); ++k) {
                Point3DC v;
                if (c.GetPoint(k, &v) < 0 || changes(v)) return true;
            }
        }
    }
    return false;
}

// Works in place. The index advances only past a kept point, because removal shifts the rest down:
// if B is lost in A, B, C, then C is at index 1 and is looked at next. Points are stored as
// resolved, without conversion into a common reference.
StatusT KS7_RefreshMultipoint(uint16_t handle, GMP::MultipointC& m) {
    for (uint32_t i = 0; i < m.GetCount();) {
        Point3DC* p = m.GetAt(i);
        Point3DC resolved;
        if (p && KS7_ResolvePointLink(handle, p->GetId(), resolved) == S_OK) {
            if (m.SetAt(i, resolved) < 0) return E_FAIL;
            ++i;
        } else if (m.RemoveRange(i, 1) < 0) {
            return E_FAIL;
        }
    }
    return S_OK;
}

// Walks the old segments with p as the last good vertex and joins it to the next good one. With B
// lost in A-B-C-D-A, A-B adds nothing and p stays A, then B-C gives A-C, followed by C-D and D-A.
StatusT KS7_RefreshRing(uint16_t handle, GMP::RingC& ring) {
    if (KS7_PathNeedsRefresh(handle, ring)) {
        const RefPtrC<SpatialReferenceC> ref = ring.GetSpatialReferenceRef();
        std::vector<RefPtrC<SegmentC>> built;
        bool hasP = false;
        Point3DC p;
        auto add = [&](const RefPtrC<SegmentC>& s) {
            if (!s) return false;
            built.push_back(s);
            return true;
        };
        for (const RefPtrC<SegmentC>& seg : SegmentsOf(ring)) {
            // A segment's own start matters only until a first good vertex is known; from then on
            // p takes its place, even when it comes from an earlier segment.
            if (!hasP) {
                LinkT s = Resolve(handle, *seg->GetStartPoint(), ref);
                if (s.Ok()) p = s.point, hasP = true;
            }
            LinkT e = Resolve(handle, *seg->GetEndPoint(), ref);
            switch (seg->GetType()) {
            case GMP::GMP_LINE:
                if (e.Ok()) {
                    // A line whose end equals p in id and coordinates is left out, so dropped
                    // vertices leave no line of zero length behind.
                    if (hasP && Differ(e.point, p) && !add(Line(p, e.point))) return E_FAIL;
                    p = e.point, hasP = true;
                }
                break;
            case GMP::GMP_CIRCULARARC: {
                const auto& arc = static_cast<const GMP::CircularArcC&>(*seg);
                const int16_t mode = arc.GetDefinitionMode();
                if (mode == 1 || mode == 4) {
                    const Point3DC* m = DefiningPoint(arc);
                    // An arc of mode 1 or 4 without a defining point fails the whole refresh; this
                    // ring's segments have not been touched yet.
                    if (!m) return E_FAIL;
                    LinkT t = Resolve(handle, *m, ref);
                    // For mode 1 the end decides whether anything is added. A centre that is not
                    // good only turns the arc into a line, and it never becomes p, as it does not
                    // lie on the path.
                    if (mode == 1) {
                        if (e.Ok() && hasP && !add(t.Ok() ? Arc(arc, p, e.point, &t.point, ref) : Line(p, e.point)))
                            return E_FAIL;
                        if (e.Ok()) p = e.point, hasP = true;
                    } else if (hasP) {
                        // The third point lies on the path, so it can stand in for a lost end:
                        // with P and T good and E lost, the line P-T is added and the next segment
                        // starts at T.
                        if (e.Ok()) {
                            if (!add(t.Ok() ? Arc(arc, p, e.point, &t.point, ref) : Line(p, e.point))) return E_FAIL;
                            p = e.point;
                        } else if (t.Ok()) {
                            if (!add(Line(p, t.point))) return E_FAIL;
                            p = t.point;
                        }
                    } else if (e.Ok() && t.Ok()) {
                        if (!add(Line(t.point, e.point))) return E_FAIL;
                        p = e.point, hasP = true;
                    } else if (e.Ok() || t.Ok()) {
                        p = e.Ok() ? e.point : t.point, hasP = true;
                    }
                } else if (e.Ok()) {
                    if (hasP && !add(Arc(arc, p, e.point, nullptr, ref))) return E_FAIL;
                    p = e.point, hasP = true;
                }
                break;
            }
            case GMP::GMP_MULTIPOINTCURVE: {
                const auto& old = static_cast<const GMP::MultipointCurveC&>(*seg);
                CurveBuildT c;
                c.code = old.GetCurveCode();
                if (hasP) c.start = p, c.hasStart = true;
                for (uint32_t k = 0; k < old.GetPointCount(); ++k) {
                    Point3DC v;
                    if (old.GetPoint(k, &v) < 0) return E_FAIL;
                    LinkT l = Resolve(handle, v, ref);
                    if (!l.Ok()) continue;
                    // Without a preceding good vertex the first good inner vertex opens the curve
                    // and is not repeated among the inner ones.
                    if (!c.hasStart)
                        c.start = l.point, c.hasStart = true;
                    else
                        c.inner.push_back(l.point);
                }
                if (e.Ok())
                    c.end = e.point, c.hasEnd = true;
                else
                    c.EndAtLastInner();
                // If only the end was good, nothing is added and p stays unset; the next segment
                // then resolves its own start. A good P with V1, V2 and a lost end gives the curve
                // P-V1-V2, and p becomes V2.
                if (c.hasStart) {
                    if (!add(c.Build(ref))) return E_FAIL;
                    p = c.hasEnd ? c.end : c.start, hasP = true;
                }
                break;
            }
            default:
                break;   // transition curves and parabolas are dropped
            }
        }
        // The old segments go only after all replacements exist, so a failure while building
        // leaves this ring's segments as they were.
        if (ring.RemoveAllSegments() < 0) return E_FAIL;
        for (const RefPtrC<SegmentC>& s : built)
            if (ring.AppendSegment(s.Get()) < 0) return E_FAIL;
    }
    // Inner rings, recursively; one left empty goes.
    for (uint32_t i = 0; i < ring.GetPathCount();) {
        // Inner rings are visited even when this ring needed no rebuild, since their vertices have
        // links of their own. The index stands still after a removal, because the next ring moves
        // into its place.
        RefPtrC<GMP::RingC> child = GMP::Area2DC::GetRing(ring, i);
        if (!child || KS7_RefreshRing(handle, *child) != S_OK) return E_FAIL;
        if (child->GetSegmentCount() == 0) {
            if (ring.RemoveRing(i) < 0) return E_FAIL;
        } else {
            ++i;
        }
    }
    return S_OK;
}

// Rings already refreshed stay changed if a later one fails. An area that loses all its rings
// still returns S_OK.
StatusT KS7_RefreshArea(uint16_t handle, GMP::Area2DC& area) {
    for (uint32_t i = 0; i < area.GetPathCount();) {
        RefPtrC<GMP::RingC> ring = GMP::Area2DC::GetRing(area, i);
        if (!ring || KS7_RefreshRing(handle, *ring) != S_OK) return E_FAIL;
        if (ring->GetSegmentCount() == 0) {
            if (area.RemoveRing(i) < 0) return E_FAIL;
        } else {
            ++i;
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
StatusT KS7_RefreshPolyline(uint16_t handle, GMP::Polyline2DC& line) {
    // One changed vertex in any path rebuilds the whole polyline. If none changed, the object is
    // left exactly as it was.
    bool needed = false;
    for (uint32_t k = 0; k < line.GetPathCount() && !needed; ++k) {
        RefPtrC<GMP::PolycurveC> path;
        needed = line.GetPath(k, path) >= 0 && path && KS7_PathNeedsRefresh(handle, *path);
    }
    if (!needed) return S_OK;
    const RefPtrC<SpatialReferenceC> ref = line.GetSpatialReferenceRef();
    RefPtrC<GMP::Polyline2DC> np;
    try {
        np = new GMP::Polyline2DC(ref);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    // The small helpers below cannot return from the function, so they set this flag; the loops
    // test it and the old line is kept.
    bool failed = false;
    auto add = [&](const RefPtrC<SegmentC>& s) {
        if (!s || np->AppendSegment(s.Get()) < 0) failed = true;
    };
    // Compares ids only, to tell whether the new line already ends at this vertex.
    auto endCarries = [&](const Point3DC& x) {
        const Point3DC* end = np->GetEndPoint();
        return np->GetSegmentCount() != 0 && end && end->GetId() == x.GetId();
    };
    // Keeps a good vertex that has no usable neighbour as a line of zero length, unless the new
    // line already ends there. `dot` does the same without that test, for vertices not drawn yet.
    auto marker = [&](const Point3DC& x) {
        if (!endCarries(x)) add(Line(x, x));
    };
    auto dot = [&](const Point3DC& x) { add(Line(x, x)); };

    for (uint32_t k = 0; k < line.GetPathCount() && !failed; ++k) {
        RefPtrC<GMP::PolycurveC> path;
        if (line.GetPath(k, path) < 0 || !path) return E_FAIL;
        const std::vector<RefPtrC<SegmentC>> segs = SegmentsOf(*path);
        if (segs.empty()) continue;
        // s and e are the current segment's ends and n is the next segment's end; they shift on
        // after each segment. For A-B-C-D with B lost, A is carried and A-C, C-D result. With B
        // resolved but not convertible, A-A and C-D result, leaving a gap.
        LinkT s = Resolve(handle, *segs[0]->GetStartPoint(), ref);
        LinkT e = Resolve(handle, *segs[0]->GetEndPoint(), ref);
        // Set when the segment begins at a carried point instead of its own start. Its old shape
        // no longer applies, so a three-point arc becomes two lines and a curve is entered by a
        // line.
        bool forced = false;
        for (size_t j = 0; j < segs.size() && !failed; ++j) {
            const SegmentC& seg = *segs[j];
            const bool hasNext = j + 1 < segs.size();
            LinkT n;
            if (hasNext) n = Resolve(handle, *segs[j + 1]->GetEndPoint(), ref);
            bool nextForced = false;
            // carry X: X becomes the start of the following segment, which is forced.
            auto carry = [&](const LinkT& x) {
                // Writing to e is enough, because the shift at the end of the loop turns e into
                // the next s. For the last segment it has no effect.
                e = x;
                nextForced = true;
            };
            switch (seg.GetType()) {
            case GMP::GMP_LINE:
                if (s.Ok()) {
                    if (e.Ok())
                        add(Line(s.point, e.point));
                    else if (e.state == LinkE::RESOLVED || !hasNext)
                        marker(s.point);
                    else
                        carry(s);
                } else if (e.Ok() && !hasNext) {
                    // A good end after a bad start is drawn only on the last segment; otherwise
                    // the next segment starts there and draws it.
                    dot(e.point);
                }
                break;
            case GMP::GMP_CIRCULARARC: {
                const auto& arc = static_cast<const GMP::CircularArcC&>(seg);
                const int16_t mode = arc.GetDefinitionMode();
                // This leaves only the switch, so the shift of s, e and forced still takes place.
                if (mode != 2 && mode != 4) break;
                // For mode 2 the link stays LOST, which leads to the branch below that rebuilds
                // the arc by its radius.
                LinkT t;
                if (mode == 4 && arc.GetThirdPoint()) t = Resolve(handle, *arc.GetThirdPoint(), ref);
                if (s.Ok() && e.Ok()) {
                    if (t.Ok()) {
                        if (forced) {
                            add(Line(s.point, t.point));
                            add(Line(t.point, e.point));
                        } else {
                            add(Arc(arc, s.point, e.point, &t.point, ref));
                        }
                    } else if (t.state == LinkE::RESOLVED) {
                        // An unconvertible third point breaks the line: the start is kept as a
                        // marker, and the end is left to the next segment, or drawn as a dot if
                        // there is none.
                        marker(s.point);
                        if (!hasNext) dot(e.point);
                    } else {
                        add(mode == 2 ? Arc(arc, s.point, e.point, nullptr, ref) : Line(s.point, e.point));
                    }
                } else if (s.Ok() && e.state == LinkE::RESOLVED) {
                    if (t.Ok())
                        add(Line(s.point, t.point));
                    else
                        marker(s.point);
                } else if (s.Ok()) {   // E lost
                    // The third point replaces the lost end: S-T is drawn and T is carried, so the
                    // next segment runs on from T.
                    if (t.Ok()) {
                        add(Line(s.point, t.point));
                        carry(t);
                    } else if (t.state == LinkE::RESOLVED || !hasNext) {
                        marker(s.point);
                    } else {
                        carry(s);
                    }
                } else if (e.Ok()) {
                    if (t.Ok())
                        add(Line(t.point, e.point));
                    else if (!hasNext)
                        dot(e.point);
                } else if (e.state == LinkE::RESOLVED) {
                    if (t.Ok()) dot(t.point);
                } else if (t.Ok()) {
                    // Only the third point is good. It is carried to the next segment, or kept as
                    // a dot when this is the last one.
                    if (hasNext)
                        carry(t);
                    else
                        dot(t.point);
                }
                break;
            }
            case GMP::GMP_MULTIPOINTCURVE: {
                const auto& old = static_cast<const GMP::MultipointCurveC&>(seg);
                CurveBuildT c;
                c.code = old.GetCurveCode();
                // Prepares a new curve after a cut. The end is taken from e again, because closing
                // the previous piece has overwritten it.
                auto restart = [&] {
                    c.hasStart = false;
                    c.inner.clear();
                    c.hasEnd = e.Ok();
                    if (c.hasEnd) c.end = e.point;
                };
                // A forced start is not made the curve's start. The first good inner vertex is
                // joined to it by a line and opens the curve instead.
                if (s.Ok() && !forced) c.start = s.point, c.hasStart = true;
                if (e.Ok()) c.end = e.point, c.hasEnd = true;
                for (uint32_t v = 0; v < old.GetPointCount() && !failed; ++v) {
                    Point3DC vertex;
                    if (old.GetPoint(v, &vertex) < 0) return E_FAIL;
                    LinkT l = Resolve(handle, vertex, ref);
                    // A LOST inner vertex matches none of these branches, so the curve simply
                    // passes over it; only an unconvertible one cuts it.
                    if (s.Ok() && l.Ok()) {
                        if (forced) {
                            add(Line(s.point, l.point));
                            s = l;
                            c.start = l.point, c.hasStart = true;
                            forced = false;
                        } else {
                            c.inner.push_back(l.point);
                        }
                    } else if (s.Ok() && l.state == LinkE::RESOLVED) {
                        // The curve ends early at its last good vertex.
                        if (c.EndAtLastInner()) {
                            add(c.Build(ref));
                        } else if (!endCarries(s.point)) {
                            if (forced) {
                                add(Line(s.point, s.point));
                                forced = false;
                            } else {
                                c.end = c.start, c.hasEnd = true;
                                add(c.Build(ref));
                            }
                        }
                        restart();
                        s.state = LinkE::LOST;
                    } else if (!s.Ok() && l.Ok()) {
                        c.start = l.point, c.hasStart = true;
                        s = l;
                    }
                }
                // No start and no inner vertex is usable. A good end becomes a one-point curve on
                // the last segment; otherwise the next segment starts from it as forced.
                if (!s.Ok()) {
                    if (e.Ok()) {
                        if (!hasNext) {
                            c.start = e.point, c.hasStart = true;
                            add(c.Build(ref));
                        } else {
                            nextForced = true;
                        }
                    }
                } else if (forced) {
                    // Still being forced means that no inner vertex opened a curve, so a straight
                    // line to the end is all that is drawn.
                    if (e.Ok())
                        add(Line(s.point, e.point));
                    else if (e.state == LinkE::RESOLVED)
                        marker(s.point);
                    else
                        carry(s);
                } else if (e.Ok()) {
                    add(c.Build(ref));
                } else if (e.state == LinkE::RESOLVED) {
                    // An unconvertible end cuts the line: the curve stops at its last inner vertex
                    // and nothing is carried. A start without inner vertices is kept as a
                    // one-point curve, unless the new line already ends there.
                    if (c.EndAtLastInner()) {
                        add(c.Build(ref));
                    } else if (!endCarries(s.point)) {
                        c.end = s.point, c.hasEnd = true;
                        add(c.Build(ref));
                    }
                } else if (c.EndAtLastInner()) {
                    // The end is lost, so the last good inner vertex takes its place and is
                    // carried: S, V1, V2 with E lost gives S-V1-V2, and the next segment starts at
                    // V2.
                    add(c.Build(ref));
                    LinkT last;
                    last.point = c.end;
                    last.state = LinkE::OK;
                    carry(last);
                } else if (!hasNext) {
                    if (!endCarries(s.point)) {
                        c.end = s.point, c.hasEnd = true;
                        add(c.Build(ref));
                    }
                } else {
                    carry(s);
                }
                break;
            }
            default:
                break;   // transition curves and parabolas add nothing
            }
            // After a carry, e is the carried point and not the segment's own end. Forced must
            // move along with it, as it describes the new s.
            s = e;
            e = n;
            forced = nextForced;
        }
    }
    if (failed) return E_FAIL;
    // Up to here `line` is unchanged. Only the segments are then moved over, one by one in order;
    // a failure from this point on leaves the line partly filled.
    if (line.RemoveAllSegments() < 0) return E_FAIL;
    for (uint32_t i = 0; i < np->GetSegmentCount(); ++i) {
        RefPtrC<SegmentC> seg;
        if (np->GetSegment(i, seg) < 0 || !seg || line.AppendSegment(seg.Get()) < 0) return E_FAIL;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
StatusT KS7_RefreshFeatureGeometry(uint16_t handle, const RefPtrC<GMP::GeometryC>& geometry) {
    if (!geometry) return E_INVALIDARG;
    switch (geometry->GetType()) {
    case GMP::GMP_POINT3D: {
        // The point is both source of the id and target of the result. If its link does not
        // resolve, the call fails, whereas a multipoint, line or area just loses such a vertex.
        auto* p = dynamic_cast<Point3DC*>(geometry.Get());
        if (!p) return E_FAIL;
        return KS7_ResolvePointLink(handle, p->GetId(), *p);
    }
    case GMP::GMP_MULTIPOINT: {
        auto* m = dynamic_cast<GMP::MultipointC*>(geometry.Get());
        return m ? KS7_RefreshMultipoint(handle, *m) : E_FAIL;
    }
    case GMP::GMP_POLYLINE2D:
    case GMP::GMP_POLYLINE3D: {
        auto* l = dynamic_cast<GMP::Polyline2DC*>(geometry.Get());
        return l ? KS7_RefreshPolyline(handle, *l) : E_FAIL;
    }
    case GMP::GMP_AREA2D: {
        auto* a = dynamic_cast<GMP::Area2DC*>(geometry.Get());
        return a ? KS7_RefreshArea(handle, *a) : E_FAIL;
    }
    default:
        return E_FAIL;
    }
}
