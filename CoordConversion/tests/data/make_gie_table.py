#!/usr/bin/env python3
# Writes proj_gie_vectors.txt from PROJ's published gie vectors (builtins.gie and
# more_builtins.gie): the cases of the projections this project implements whose parameters
# its projection records can express. One row per case:
#   kind a rf lat0 lon0 k0 x0 y0 p1 p2 direction in1 in2 exp1 exp2 tolerance_m
# kind: tmerc, utm (p1 zone, p2 1 south), lcc1 (p1 standard parallel), lcc2 (p1, p2),
# polar (lat0 +-90, k0), sterea, merc, cass, krovak (the national grid; p1 1: +czech axes);
# angles in degrees; rf 0 is a sphere; direction
# f or i. Cases left out (other parameters such as lat_ts, +hyperbolic, +approx, units,
# expected failures) are counted on stderr.
#   python3 make_gie_table.py /work/shared/data/proj-gie/*.gie > proj_gie_vectors.txt
import re, sys, collections

ELLPS = {"GRS80": (6378137.0, 298.257222101), "WGS84": (6378137.0, 298.257223563),
         "bessel": (6377397.155, 299.1528128), "airy": (6377563.396, 299.3249646),
         "intl": (6378388.0, 297.0), "clrk66": (6378206.4, 294.978698214),
         "sphere": (6370997.0, 0.0)}
UNITS = {"m": 1.0, "mm": 1e-3, "cm": 1e-2, "km": 1e3, "um": 1e-6, "nm": 1e-9}
SUPPORTED = {"tmerc", "utm", "lcc", "stere", "sterea", "merc", "cass", "krovak", "nzmg", "omerc", "somerc"}
ALLOWED = {"proj", "ellps", "R", "a", "rf", "lat_0", "lon_0", "k", "k_0", "x_0", "y_0", "lat_1", "lat_2",
           "zone", "south", "lat_ts"}
skipped = collections.Counter()
rows = []


def parse_op(text):
    p = {}
    for tok in text.split():
        if not tok.startswith("+"):
            return None
        k, _, v = tok[1:].partition("=")
        p[k] = v
    return p


def express(p):
    proj = p.get("proj")
    # The national grids have every constant built in: only PROJ's definition of the same grid
    # is theirs (the Krovak grid of the Czech and Slovak republics on Bessel, Ferro).
    if proj == "krovak":
        sjtsk = {"proj": "krovak", "lat_0": "49.5", "lon_0": "42.5", "k": "0.9999", "x_0": "0", "y_0": "0",
                 "ellps": "bessel", "pm": "ferro"}
        rest = {k: v for k, v in p.items() if k != "czech"}
        return ("krovak", 6377397.155, 299.1528128, 0, 0, 0, 0, 0, 1 if "czech" in p else 0, 0) \
            if rest == sjtsk else None
    # The New Zealand and Swiss grids are built on their own ellipsoids (PROJ's vectors use
    # GRS80 and a sphere); the oblique Mercator vectors use the two-point form, +gamma,
    # +no_rot on a sphere, or the centre-offset variant, none of which codes 5 and 10 are.
    if proj in ("nzmg", "somerc", "omerc"):
        return None
    if proj not in SUPPORTED or any(k not in ALLOWED for k in p):
        return None
    if "R" in p:
        a, rf = float(p["R"]), 0.0
    elif "a" in p and "rf" in p:
        a, rf = float(p["a"]), float(p["rf"])
    elif "ellps" in p and p["ellps"] in ELLPS:
        a, rf = ELLPS[p["ellps"]]
    elif "ellps" not in p and "a" not in p:
        a, rf = ELLPS["GRS80"]
    else:
        return None
    g = lambda k, d=0.0: float(p.get(k, d))
    try:
        lat0, lon0, x0, y0 = g("lat_0"), g("lon_0"), g("x_0"), g("y_0")
        k0 = g("k", g("k_0", 1.0))
        lat1 = g("lat_1", lat0) if proj == "lcc" else 0.0
        lat2 = g("lat_2", lat1) if proj == "lcc" else 0.0
    except ValueError:
        return None
    if proj == "utm":
        if not p.get("zone", "").isdigit():
            return None
        return ("utm", a, rf, 0, 0, 0, 0, 0, int(p["zone"]), 1 if "south" in p else 0)
    if proj == "lcc":
        if lat1 == lat2:
            return ("lcc1", a, rf, lat1, lon0, k0, x0, y0, lat1, 0)
        if "k" in p or "k_0" in p:
            return None
        return ("lcc2", a, rf, lat0, lon0, 1, x0, y0, lat1, lat2)
    if proj == "stere":
        if abs(lat0) != 90:
            return None
        if "lat_ts" in p:
            # The scale at the pole that makes the parallel lat_ts true to scale: k0 =
            # m_ts sqrt((1 + e)^(1 + e) (1 - e)^(1 - e)) / (2 t_ts).
            import math
            f = 1 / rf if rf else 0.0
            e = math.sqrt(f * (2 - f))
            ts = math.radians(abs(g("lat_ts")))
            m = math.cos(ts) / math.sqrt(1 - (e * math.sin(ts)) ** 2)
            t = math.tan(math.pi / 4 - ts / 2) / ((1 - e * math.sin(ts)) / (1 + e * math.sin(ts))) ** (e / 2)
            k0 = m * math.sqrt((1 + e) ** (1 + e) * (1 - e) ** (1 - e)) / (2 * t)
        return ("polar", a, rf, lat0, lon0, k0, x0, y0, 0, 0)
    if proj == "merc" and (k0 != 1 or lat0 != 0):
        return None
    if proj == "cass" and k0 != 1:
        return None
    return (proj, a, rf, lat0, lon0, k0, x0, y0, 0, 0)


for path in sys.argv[1:]:
    op = None
    tol = 0.5e-3
    direction = "f"
    pending = None
    cont = ""
    for raw in open(path):
        line = raw.split("#")[0].rstrip() if not raw.startswith("#") else ""
        if cont:
            line = cont + " " + line.strip()
            cont = ""
        if line.endswith("\\"):
            cont = line[:-1]
            continue
        w = line.split()
        if not w:
            continue
        if w[0] == "operation":
            p = parse_op(" ".join(w[1:]))
            name = p.get("proj") if p else None
            op = express(p) if p else None
            if op is None and name in SUPPORTED:
                skipped["operation " + " ".join(w[1:])] += 1
            opname = name
            direction, tol = "f", 0.5e-3
        elif w[0] == "tolerance":
            m = re.match(r"([0-9.eE+-]+)\s*([a-z]*)", " ".join(w[1:]))
            tol = float(m.group(1)) * UNITS.get(m.group(2) or "m", 1.0)
        elif w[0] == "direction":
            direction = "i" if w[1].startswith("inv") else "f"
        elif w[0] == "accept":
            try:
                pending = [float(x) for x in w[1:3]]
            except ValueError:
                pending = None
        elif w[0] == "expect":
            if op is None or pending is None:
                continue
            if w[1] == "failure":
                skipped[f"{opname}: expected failure"] += 1
                continue
            try:
                exp = [float(x) for x in w[1:3]]
            except ValueError:
                continue
            rows.append(op + (direction, pending[0], pending[1], exp[0], exp[1], tol))
            pending = None

print("# kind a rf lat0 lon0 k0 x0 y0 p1 p2 direction in1 in2 exp1 exp2 tolerance_m (from PROJ's gie files)")
for r in rows:
    print(" ".join(repr(x) if isinstance(x, float) else str(x) for x in r))
for k, v in sorted(skipped.items()):
    print(f"left out: {k} ({v})", file=sys.stderr)
