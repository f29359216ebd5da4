#pragma once
// What the processor the program runs on can do beyond the instructions the build assumes,
// asked once: the code built for more runs only where the processor has it.

namespace dmatrix::processor {
// An x86-64 processor of the third level (AVX2, BMI2, LZCNT, FMA and the rest of x86-64-v3),
// with an operating system that keeps the 256-bit registers. False on every other processor.
bool HasX86_64V3();
}  // namespace dmatrix::processor
