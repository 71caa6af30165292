// Writes a seeded realistic mailer log: make_log PATH [MEGABYTES] [SEED] [HUB-PERCENT] [SHAPE].
// HUB-PERCENT is the share of the calls that go to or come from the hub (see Hub), default 0;
// SHAPE one of the names of LogShape (usual, short, long, wide, cr, untagged), default usual.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_generator.h"

int main(int argc, char** argv) {
  vortelin::bench::LogShape shape = vortelin::bench::LogShape::kUsual;
  if (argc < 2 || argc > 6 || (argc > 5 && !vortelin::bench::logShapeNamed(argv[5], shape))) {
    std::fprintf(stderr, "usage: make_log PATH [MEGABYTES] [SEED] [HUB-PERCENT] [SHAPE]\n");
    return 2;
  }
  std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 500;
  std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  vortelin::bench::Hub hub;
  hub.percent = argc > 4 ? std::atoi(argv[4]) : 0;
  if (!vortelin::bench::writeLog(argv[1], megabytes << 20, seed, hub, shape)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
