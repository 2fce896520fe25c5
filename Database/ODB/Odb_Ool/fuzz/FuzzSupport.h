// Shared by the odm fuzz inputs: writing seeds into a corpus folder, and feeding bounded,
// deterministic mutations of the seeds to an input (the tests' stand-in for a fuzz run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ODM {

using FuzzSeedsT = std::vector<std::vector<uint8_t>>;

// Writes seed0, seed1, ... into the folder; the exit code of a seeder.
inline int writeSeeds(int argc, char** argv, const FuzzSeedsT& seeds) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(i);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// Feeds `rounds` mutations (one to four byte changes, cuts or insertions each) of the seeds.
template <class Input>
void feedMutations(const FuzzSeedsT& seeds, int rounds, uint32_t rngSeed, Input input) {
    std::mt19937 rng(rngSeed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = seeds[static_cast<size_t>(round) % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
                case 0: bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng()); break;
                case 1: bytes.resize(rng() % (bytes.size() + 1) + 1); break;
                default:
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % bytes.size()),
                                 static_cast<uint8_t>(rng()));
                    break;
            }
        }
        input(bytes.data(), bytes.size());
    }
}

}  // namespace ODM
