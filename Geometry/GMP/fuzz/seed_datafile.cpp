// Writes the seeds of the data-file fuzzer into the folder given as the argument: a small
// data file with contents, an empty object and links (a cycle among them).
#include <string>

#include "GMP_DataFile.h"

int main(int argc, char** argv) {
    using namespace GMP;
    if (argc < 2) return 2;
    DataFileC f;
    if (f.Create((std::string(argv[1]) + "/seed_links.gdf").c_str()) < 0) return 1;
    DataObjectC a(&f), b(&f), c(&f);
    a.Write("parent", 6);
    b.Write("child-one", 9);
    if (a.Save(nullptr, nullptr) < 0 || b.Save(nullptr, nullptr) < 0 || c.Save(nullptr, nullptr) < 0) return 1;
    a.AddChild(b.GetId());
    a.AddChild(c.GetId());
    b.AddChild(a.GetId());
    return f.Close() < 0 ? 1 : 0;
}
