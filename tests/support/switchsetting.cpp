// The setting of the debug switch and the master-server program of the build this object
// is compiled for: the one file of a test program that the build with the switch on
// compiles again (tests/CMakeLists.txt, tests/debugswitch/CMakeLists.txt).
#include "frame/debugrecords.h"
#include "tests/support/testsupport.h"

namespace qvtest {

int debugon() { return qv::debugswitch; }
const char *masterprogram() { return QVMASTER_PROGRAM; }

}  // namespace qvtest
