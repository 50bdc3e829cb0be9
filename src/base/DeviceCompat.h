// What lets one source serve nvcc (a real GPU) and the host compiler (the
// stand-in device): the function qualifiers and the block-shared storage.
#pragma once

#if defined(__CUDACC__)
#define LINMC_HOST_DEVICE __host__ __device__
#define LINMC_DEVICE __device__
#define LINMC_GLOBAL __global__
#else
#define LINMC_HOST_DEVICE
#define LINMC_DEVICE
#define LINMC_GLOBAL
#endif
