/*
 * Reads the processor's feature words and the operating system's register-saving state, then
 * reduces them to four yes-or-no answers. read_registers gathers the raw words, decode judges them
 * without touching the hardware, and detect joins the two once and keeps the result.
 */
#include "platform/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace cpu_features {

Features decode(const Registers& r) {
  constexpr unsigned kFma = 1u << 12, kXsave = 1u << 26, kOsxsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
  constexpr unsigned kAvx2 = 1u << 5;
  // AVX state (XMM and YMM, XCR0 bits 1 and 2) must be enabled by the operating system.
  bool os_saves_avx = (r.leaf1_ecx & kXsave) && (r.leaf1_ecx & kOsxsave) && (r.xcr0 & 0x6) == 0x6;
  Features f;
  f.avx = os_saves_avx && (r.leaf1_ecx & kAvx);
  f.avx2 = os_saves_avx && (r.leaf7_ebx & kAvx2);
  f.fma = os_saves_avx && (r.leaf1_ecx & kFma);
  f.f16c = (r.leaf1_ecx & kF16c) != 0;
  return f;
}

Registers read_registers() {
  Registers r;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) r.leaf1_ecx = ecx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) r.leaf7_ebx = ebx;
  // Bit 27 is OSXSAVE: without it XGETBV raises an invalid-opcode fault, so xcr0 stays zero and
  // decode then answers false for avx, avx2 and fma.
  if (r.leaf1_ecx & (1u << 27)) {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    r.xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
  }
#endif
  return r;
}

const Features& detect() {
  static const Features features = decode(read_registers());
  return features;
}

}  // namespace cpu_features
