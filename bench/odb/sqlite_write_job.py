# The SQLite peer of "TabrixSampleJob <folder> --points N": the same rows (text id, five
# doubles, a 232-byte blob, a unique id) plus an R*Tree of the points, WAL, synchronous=FULL,
# one transaction. Prints the wall and CPU seconds and the peak RSS (MB).
import os, resource, sqlite3, sys, tempfile, time
n = int(sys.argv[1])
d = tempfile.mkdtemp(prefix="sqlite-write-job-")
t0 = time.perf_counter()
c0 = time.process_time()
db = sqlite3.connect(os.path.join(d, "job.db"))
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA synchronous=FULL")
db.execute("CREATE TABLE point(id INTEGER PRIMARY KEY, pid TEXT UNIQUE, x REAL, y REAL, z REAL, t REAL, s REAL, b BLOB)")
db.execute("CREATE VIRTUAL TABLE point_rtree USING rtree(id, minx, maxx, miny, maxy)")
blob = bytes(232)
db.execute("BEGIN")
for i in range(n):
    x = 600000.0 + i * 0.25 + 0.0625
    y = 5500000.0 + (i % 1000) * 0.5 + 0.03013
    db.execute("INSERT INTO point VALUES(?,?,?,?,?,?,?,?)", (i + 1, "P%d" % (i + 1), x, y, 100.0 + 0.0137 * (i % 64), 61011.0 + i / 691200.0, 0.0, blob))
    db.execute("INSERT INTO point_rtree VALUES(?,?,?,?,?)", (i + 1, x, x, y, y))
db.execute("COMMIT")
db.close()
dt = time.perf_counter() - t0
cpu = time.process_time() - c0
print("%.3f %.3f %.1f" % (dt, cpu, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))
import shutil; shutil.rmtree(d)
