/*
 * Gives a millisecond tick count from the steady clock, cut to 32 bits, and a sleep.
 */
#include "platform/ticks.h"

#include <chrono>
#include <thread>

namespace rt {

uint32_t GetTickCount() {
    using namespace std::chrono;
    // Wraps after 2^32 ms, about 49.7 days, and never steps back.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace rt
