#!/usr/bin/env python3
# Writes geodsolve_wgs84.txt: seeded WGS84 point pairs of seven kinds with GeodSolve's inverse
# solution (GeographicLib's command-line tool, Debian package geographiclib-tools). Run once;
# the tests read the stored table and do not need the tool.
#   python3 make_geodsolve_table.py > geodsolve_wgs84.txt
import random, subprocess

rng = random.Random(144)
N = 300


def direct(lat, lon, azi, s):
    out = subprocess.run(["GeodSolve", "-p", "12"], input=f"{lat!r} {lon!r} {azi!r} {s!r}\n",
                         capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), float(out[1])


def lat_uniform():
    import math
    return math.degrees(math.asin(rng.uniform(-1, 1)))


pairs = []
for _ in range(N):  # global: two points uniform on the sphere
    pairs.append(("global", lat_uniform(), rng.uniform(-180, 180), lat_uniform(), rng.uniform(-180, 180)))
for _ in range(N):  # across the antimeridian
    l1 = rng.uniform(150, 180)
    l2 = rng.uniform(-180, -150)
    if rng.random() < 0.5:
        l1, l2 = l2, l1
    pairs.append(("antimeridian", rng.uniform(-80, 80), l1, rng.uniform(-80, 80), l2))
for _ in range(N):  # near the poles: one or both points above 80 degrees, or a line reaching them
    s = 1 if rng.random() < 0.5 else -1
    a = s * rng.uniform(80, 90)
    b = s * rng.uniform(80, 90) if rng.random() < 0.5 else rng.uniform(-90, 90)
    if rng.random() < 0.1:
        a = s * 90.0
    pairs.append(("polar", a, rng.uniform(-180, 180), b, rng.uniform(-180, 180)))
for _ in range(N):  # along the equator, up to the antipode
    pairs.append(("equator", 0.0, rng.uniform(-180, 180), 0.0, rng.uniform(-180, 180)))
for _ in range(N):  # along a meridian, or over the pole to the opposite meridian
    lon = rng.uniform(-180, 180)
    lon2 = lon if rng.random() < 0.5 else (lon + 180 if lon < 0 else lon - 180)
    pairs.append(("meridian", rng.uniform(-90, 90), lon, rng.uniform(-90, 90), lon2))
for _ in range(N):  # short: 1 mm to 10 km
    lat, lon = rng.uniform(-89, 89), rng.uniform(-180, 180)
    s = 10 ** rng.uniform(-3, 4)
    lat2, lon2 = direct(lat, lon, rng.uniform(-180, 180), s)
    pairs.append(("short", lat, lon, lat2, lon2))
for _ in range(N):  # long: 10,000 km to half the globe, the last part near the antipode
    lat, lon = lat_uniform(), rng.uniform(-180, 180)
    s = rng.uniform(10e6, 19.9e6) if rng.random() < 0.5 else rng.uniform(19.9e6, 20.0039e6)
    lat2, lon2 = direct(lat, lon, rng.uniform(-180, 180), s)
    pairs.append(("antipodal" if s > 19.9e6 else "long", lat, lon, lat2, lon2))
for _ in range(N // 3):  # nearly antipodal by construction
    lat, lon = rng.uniform(-89, 89), rng.uniform(-180, 180)
    lat2 = -lat + rng.uniform(-1, 1)
    lon2 = lon + 180 - rng.uniform(0, 1)
    lon2 = lon2 - 360 if lon2 > 180 else lon2
    pairs.append(("antipodal", lat, lon, max(-90, min(90, lat2)), lon2))

inp = "".join(f"{p[1]!r} {p[2]!r} {p[3]!r} {p[4]!r}\n" for p in pairs)
out = subprocess.run(["GeodSolve", "-i", "-p", "10"], input=inp, capture_output=True, text=True,
                     check=True).stdout.splitlines()
print("# kind lat1 lon1 lat2 lon2 (degrees) | GeodSolve -i -p 10: azi1 azi2 (degrees) s12 (m)")
for p, o in zip(pairs, out):
    azi1, azi2, s12 = o.split()
    print(p[0], f"{p[1]!r} {p[2]!r} {p[3]!r} {p[4]!r}", azi1, azi2, s12)
