// A library with thread data of its own, loaded at run time, as the drivers
// are: the C library gives each thread that touches the data a block from
// the heap.
namespace {
thread_local char t_Block[40];
}

extern "C" __attribute__((visibility("default"))) void* DynamicTlsProbe_Block() {
  t_Block[0] = 1;
  return t_Block;
}
