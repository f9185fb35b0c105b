#pragma once
// The processor's vector features that the local speech engine needs, read once from CPUID and XCR0.

namespace cpu_features {

struct Features {
  bool avx = false;
  bool avx2 = false;
  bool fma = false;
  bool f16c = false;
};

// Raw register words as CPUID and XGETBV report them; split out so the decision can be tested on any values.
struct Registers {
  unsigned leaf1_ecx = 0;
  unsigned leaf7_ebx = 0;
  unsigned long long xcr0 = 0;  // zero when OSXSAVE is off and XGETBV may not run
};

Features decode(const Registers& registers);
Registers read_registers();
// Detected once per process and cached.
const Features& detect();

}  // namespace cpu_features
