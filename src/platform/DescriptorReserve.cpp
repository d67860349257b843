#include "DescriptorReserve.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Only the user-interface thread writes the card's file, and only it uses these.
std::vector<int> reserve;
int wanted = 0;

void fill()
{
    while (int(reserve.size()) < wanted) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        reserve.push_back(fd);
    }
}

} // namespace

void DescriptorReserve::hold(int count)
{
    if (wanted >= count)
        return;
    wanted = count;
    fill();
}

int DescriptorReserve::held()
{
    return int(reserve.size());
}

DescriptorReserve::Use::Use()
{
    for (const int fd : reserve)
        ::close(fd);
    reserve.clear();
}

DescriptorReserve::Use::~Use()
{
    // What the write closed again is free now; another thread may have taken a descriptor meanwhile, and
    // then the reserve is one smaller until the next write gives it back.
    fill();
}
