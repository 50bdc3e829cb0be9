// The GPU runtime operations the scheduler uses. The CUDA build maps them onto
// the CUDA runtime (CudaRuntime.cpp); the default build provides them with
// the stand-in device (StandinRuntime.cpp), which runs kernels on the host's
// cores. Every call returns 0 on success or an error code, whose text
// errorString gives.
#pragma once

#include <cstddef>

struct DeviceTask;

namespace devrt {

using Error = int;
using Stream = void*;
using Event = void*;

constexpr Error kSuccess = 0;
constexpr Error kInvalidConfiguration = 9;  // also used for "batch larger than its buffer"
constexpr Error kNotReady = 600;            // eventQuery: the work before the event is still running

enum CopyKind { kHostToDevice = 1, kDeviceToHost = 2 };

Error setDevice(int device);
Error memGetInfo(size_t* freeBytes, size_t* totalBytes);
Error deviceAlloc(void** block, size_t bytes);
Error hostAlloc(void** block, size_t bytes);  // page-locked, usable by asynchronous copies
Error streamCreate(Stream* stream);
Error streamDestroy(Stream stream);
Error eventCreate(Event* event);  // timing disabled
Error eventDestroy(Event event);
Error memcpyAsync(void* destination, const void* source, size_t bytes, CopyKind kind, Stream stream);
// Launches the kernel lpSolve with `blocks` blocks of 32 threads on the stream.
Error launchLpSolve(unsigned blocks, Stream stream, DeviceTask* batch);
Error getLastError();  // the last launch error, cleared by the call
Error eventRecord(Event event, Stream stream);
Error eventQuery(Event event);  // 0 once complete, kNotReady before, another code on a fault
// Waits for all work on the device; device-side printing is written out.
Error deviceSynchronize();
// Waits for the work issued on the stream.
Error streamSynchronize(Stream stream);
Error freeHost(void* block);
Error freeDevice(void* block);
const char* errorString(Error error);
// Whether the device works on host memory in place (the stand-in device):
// a launch may then be given task records whose arrays lie anywhere in host
// memory, and only the records need to travel; a launch also lays out the
// tasks of its batch that are still questions (DeviceTask::build), each in
// its own block, before solving them.
bool deviceReadsHostMemory();

// The kernel: one block of 32 threads per task of the batch.
constexpr unsigned kThreadsPerBlock = 32;

}  // namespace devrt
