// Prints how much memory a set of processes holds between them: every resident page counted once, however
// many of the processes map it, and whatever processes outside the set share it. Unlike the sum of the
// resident sizes it does not count a library twice, and unlike the proportional size it does not depend
// on what else runs on the machine. Needs root, to read the pages' frame numbers.
//
//     bench_tree_memory PID...     prints "distinct BYTES"
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

int main(int argc, char* argv[])
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::unordered_set<uint64_t> frames;
    for (int i = 1; i < argc; ++i) {
        const std::string pid = argv[i];
        std::ifstream maps("/proc/" + pid + "/maps");
        const int pagemap = open(("/proc/" + pid + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        if (!maps || pagemap < 0) {
            if (pagemap >= 0)
                close(pagemap);
            continue; // gone meanwhile
        }
        std::string line;
        std::vector<uint64_t> entries;
        while (std::getline(maps, line)) {
            uint64_t start = 0, end = 0;
            char dash = 0;
            std::istringstream range(line);
            range >> std::hex >> start >> dash >> end;
            // Large reservations are mostly untouched; they are read in slices.
            for (uint64_t at = start; at < end;) {
                const uint64_t pages = std::min<uint64_t>((end - at) / uint64_t(pageSize), 1 << 16);
                entries.resize(pages);
                const ssize_t got
                    = pread(pagemap, entries.data(), pages * 8, off_t(at / uint64_t(pageSize) * 8));
                if (got <= 0)
                    break;
                for (size_t k = 0; k < size_t(got) / 8; ++k) {
                    const uint64_t entry = entries[k];
                    // Present in memory: its frame number. Swapped out: not resident, not counted.
                    if (entry >> 63)
                        frames.insert(entry & ((uint64_t(1) << 55) - 1));
                }
                at += pages * uint64_t(pageSize);
            }
        }
        close(pagemap);
    }
    std::printf("distinct %llu\n",
                static_cast<unsigned long long>(frames.size()) * static_cast<unsigned long long>(pageSize));
    return 0;
}
