// cold-road: the benchmarks' road (road.h) as a process of its own, for
// looking at a cold start from outside (capture.sh): starts it, prints the
// management server's address and the settings store and omniORB
// configuration a client must use (as shell assignments), and stops
// everything when its standard input ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "road.h"

int main() {
    servicesbench::Road road;
    std::printf("CMS=%s\nKLD_REGISTRY=%s\nOMNIORB_CONFIG=%s\n", road.address.c_str(), road.registry.path().c_str(),
                std::getenv("OMNIORB_CONFIG"));
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
