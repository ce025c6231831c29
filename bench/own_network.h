#pragma once

namespace kalvoran::bench {

// Moves this process into a network namespace of its own with its loopback up, so that a load
// made afterwards is all the socket tables list while every process of the machine is still
// looked at. False, with the machine's network kept, where that is refused or
// KALVORAN_BENCH_HOST_NETWORK=1 asks for the machine's.
bool UseOwnNetwork();

}  // namespace kalvoran::bench
