// Zeroes the 256 bins of the luminance histogram: one group, four bins a thread.

[[vk::binding(0, 0)]] RWByteAddressBuffer LuminanceHistogram;

[numthreads(8, 8, 1)]
void CSMain(uint flat : SV_GroupIndex) {
    LuminanceHistogram.Store4(flat * 16, uint4(0, 0, 0, 0));
}
