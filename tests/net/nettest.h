// Helpers of the network tests: moving what was written into the receive buffer.
#pragma once
#include "net/bitstream.h"

namespace nettest {

// The send buffer's bytes so far, a partly filled last byte counted.
inline int writtenbytes() { return qv::sentbytes(); }

// What was written becomes the datagram to read, from its first byte.
inline void loopback() { qv::setreceivebuffer(qv::sendbuffer.bytes, writtenbytes()); }

}  // namespace nettest
