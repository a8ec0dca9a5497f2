// A library the leak check's test loads at run time (program/exitleakcheck_test.cpp): its
// thread-local pointer lives in a block that the dynamic linker allocates for each thread
// when the thread first uses it.
static thread_local void *kept;

// Keeps the block's address in this thread's variable (nullptr clears it).
extern "C" void keepthreadlocal(void *block) { kept = block; }

// This thread's variable, at the start of its thread-local block.
extern "C" void *threadlocalblock() { return &kept; }
