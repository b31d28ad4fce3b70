// libSimulator.so holds no code of its own: it loads every model library of the bench (see CMakeLists.txt)
// and so offers KivSimulator_InstallBenchFromFile from the bench core.
#include "Simulator/Bench/Bench.h"
