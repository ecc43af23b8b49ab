// Which kernels run: the path chosen from what the CPU has, or the one VESKO_GEMM names.

#include "tensor/tensor.h"

#include "cpufeatures.h"
#include "gemmamx.h"
#include "kernels.h"

#include <cblas.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tensor {

namespace {

// Fastest first. The bf16 split product on AVX-512 takes three dot-product instructions for
// what two F32 FMAs do, so where the CPU issues both at the same rate (every AVX512-BF16 CPU
// measured so far) AVX-512F is faster; the path stays for CPUs and tests that want it.
constexpr KernelPath kPreference[] = {KernelPath::Amx, KernelPath::Avx512, KernelPath::Avx2, KernelPath::Blas};

KernelPath choose()
{
    if (const char *name = std::getenv("VESKO_GEMM")) {
        for (KernelPath p : allKernelPaths())
            if (std::strcmp(name, kernelPathName(p)) == 0 && kernelPathAvailable(p))
                return p;
        if (std::strcmp(name, "own") == 0 && kernelPathAvailable(KernelPath::Avx512))
            return KernelPath::Avx512;
    }
    for (KernelPath p : kPreference)
        if (kernelPathAvailable(p))
            return p;
    return KernelPath::Blas;
}

std::atomic<int> &chosen()
{
    static std::atomic<int> path{static_cast<int>(choose())};
    return path;
}

} // namespace

const char *kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::Blas:
        return "blas";
    case KernelPath::Avx2:
        return "avx2";
    case KernelPath::Avx512:
        return "avx512";
    case KernelPath::Avx512Bf16:
        return "avx512-bf16";
    case KernelPath::Amx:
        return "amx";
    }
    return "?";
}

std::vector<KernelPath> allKernelPaths()
{
    return {KernelPath::Blas, KernelPath::Avx2, KernelPath::Avx512, KernelPath::Avx512Bf16, KernelPath::Amx};
}

bool kernelPathAvailable(KernelPath path)
{
    const cpu::Features &f = cpu::features();
    switch (path) {
    case KernelPath::Blas:
        return true;
    // Every path but OpenBLAS's widens 16-bit weights with F16C (or AVX-512F) as it reads them.
    case KernelPath::Avx2:
        return f.avx2 && f.fma && f.f16c;
    case KernelPath::Avx512:
        return f.avx512f && f.avx2 && f.fma && f.f16c;
    case KernelPath::Avx512Bf16:
        return f.avx512f && f.avx512bw && f.avx512bf16 && f.avx2 && f.fma && f.f16c;
    case KernelPath::Amx:
        return amx::available();
    }
    return false;
}

KernelPath kernelPath()
{
    return static_cast<KernelPath>(chosen().load(std::memory_order_relaxed));
}

void setKernelPath(KernelPath path)
{
    if (!kernelPathAvailable(path))
        throw std::invalid_argument(std::string("kernel path ") + kernelPathName(path) + " is not available on this CPU");
    chosen().store(static_cast<int>(path), std::memory_order_relaxed);
}

namespace kernels {

const Set &current()
{
    switch (kernelPath()) {
    case KernelPath::Blas:
        return scalar();
    case KernelPath::Avx2:
        return avx2();
    case KernelPath::Avx512:
    case KernelPath::Avx512Bf16:
    case KernelPath::Amx:
        return avx512();
    }
    return scalar();
}

} // namespace kernels

const VectorLoops &vectorLoops()
{
    return kernels::current().loops;
}

std::string kernelDescription()
{
    const KernelPath path = kernelPath();
    std::string s = std::string("path ") + kernelPathName(path) + ": ";
    switch (path) {
    case KernelPath::Blas:
        s += "OpenBLAS products, plain loops";
        break;
    case KernelPath::Avx2:
        s += "own AVX2+FMA F32 kernels (6 x 16 tile)";
        break;
    case KernelPath::Avx512:
        s += "own AVX-512F F32 kernels (14 x 32 tile)";
        break;
    case KernelPath::Avx512Bf16:
        s += "linear layers as three bf16 products per F32 product (AVX512-BF16), the rest own AVX-512F F32";
        break;
    case KernelPath::Amx:
        s += "linear layers and attention on AMX tiles, three bf16 products per F32 product";
        break;
    }
    s += "; OpenBLAS ";
    if (const char *core = openblas_get_corename())
        s += core;
    const cpu::Features &f = cpu::features();
    s += "; CPU:";
    for (auto [has, name] : {std::pair{f.avx2, "avx2"}, {f.fma, "fma"}, {f.f16c, "f16c"}, {f.avx512f, "avx512f"},
                             {f.avx512bf16, "avx512bf16"}, {f.amxTile, "amx"}})
        if (has) {
            s += ' ';
            s += name;
        }
    s += "; available:";
    for (KernelPath p : allKernelPaths())
        if (kernelPathAvailable(p)) {
            s += ' ';
            s += kernelPathName(p);
        }
    return s;
}

} // namespace tensor
