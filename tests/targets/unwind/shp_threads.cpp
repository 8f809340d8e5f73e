// Workers started by std::thread: three threads spin in shp_work until the profiler has written
// its first report, while main waits for them.
#include "../sampling/smp_common.h"

#include <thread>
#include <vector>

extern "C" __attribute__((noinline)) uint32_t shp_work(uint32_t rounds)
{
    return Smp_Spin(0x0B0B0B0B, rounds);
}

int main()
{
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; i++)
        workers.emplace_back([] { Smp_WorkUntilResults(shp_work); });
    for (std::thread& worker : workers)
        worker.join();
    return 0;
}
