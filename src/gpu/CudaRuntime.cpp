// The runtime operations of Runtime.h on a real GPU, through the CUDA runtime.
// Built only with -DLINMC_CUDA=ON, compiled by nvcc.
#include <cuda_runtime.h>

#include "gpu/LpSolveKernel.h"
#include "gpu/Runtime.h"

namespace devrt {

Error setDevice(int device) { return cudaSetDevice(device); }
Error memGetInfo(size_t* freeBytes, size_t* totalBytes) { return cudaMemGetInfo(freeBytes, totalBytes); }
Error deviceAlloc(void** block, size_t bytes) { return cudaMalloc(block, bytes); }
// Page-locked memory: from ordinary pageable memory cudaMemcpyAsync may have to stage the data and
// hold up the caller.
Error hostAlloc(void** block, size_t bytes) { return cudaHostAlloc(block, bytes, 0); }
Error streamCreate(Stream* stream) { return cudaStreamCreate(reinterpret_cast<cudaStream_t*>(stream)); }
Error streamDestroy(Stream stream) { return cudaStreamDestroy(static_cast<cudaStream_t>(stream)); }
// Timing is switched off because the events only mark progress in a stream; recording and querying
// them is cheaper so.
Error eventCreate(Event* event) {
  return cudaEventCreateWithFlags(reinterpret_cast<cudaEvent_t*>(event), cudaEventDisableTiming);
}
Error eventDestroy(Event event) { return cudaEventDestroy(static_cast<cudaEvent_t>(event)); }

// Any kind other than kHostToDevice copies from the device. The call may return before the bytes
// have moved, so both buffers must stay untouched until the stream has passed the copy.
Error memcpyAsync(void* destination, const void* source, size_t bytes, CopyKind kind, Stream stream) {
  return cudaMemcpyAsync(destination, source, bytes, kind == kHostToDevice ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost,
                         static_cast<cudaStream_t>(stream));
}

// The runtime wants an array of pointers to the arguments, hence the address of batch and not
// batch itself; the values are taken at the launch, so the local array may go out of scope. With
// blocks = 3 the grid has 3 * kThreadsPerBlock threads.
Error launchLpSolve(unsigned blocks, Stream stream, DeviceTask* batch) {
  void* args[] = {&batch};
  return cudaLaunchKernel(reinterpret_cast<const void*>(&lpSolve), dim3(blocks, 1, 1), dim3(kThreadsPerBlock, 1, 1), args,
                          0, static_cast<cudaStream_t>(stream));
}

// Reading the error also resets it to success, so a second call does not report it again.
Error getLastError() { return cudaGetLastError(); }
Error eventRecord(Event event, Stream stream) {
  return cudaEventRecord(static_cast<cudaEvent_t>(event), static_cast<cudaStream_t>(stream));
}
// Does not wait: cudaErrorNotReady means that work before the event is still pending, not that
// something failed.
Error eventQuery(Event event) { return cudaEventQuery(static_cast<cudaEvent_t>(event)); }
Error deviceSynchronize() { return cudaDeviceSynchronize(); }
Error streamSynchronize(Stream stream) { return cudaStreamSynchronize(static_cast<cudaStream_t>(stream)); }
Error freeHost(void* block) { return cudaFreeHost(block); }
Error freeDevice(void* block) { return cudaFree(block); }
const char* errorString(Error error) { return cudaGetErrorString(static_cast<cudaError_t>(error)); }
bool deviceReadsHostMemory() { return false; }

}  // namespace devrt
