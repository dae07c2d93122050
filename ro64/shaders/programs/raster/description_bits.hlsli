// The fields of a shader description that the raster shaders read: the RDP's other-mode words,
// its combiner words and the renderer's flags.

#ifndef RO64_DESCRIPTION_BITS_HLSLI
#define RO64_DESCRIPTION_BITS_HLSLI

// Other mode H.
static const uint CycleTwo = 1;
static const uint CycleCopy = 2;
static const uint FilterPoint = 0;
static const uint FilterAverage = 3;
static const uint DetailClamp = 0;
static const uint OtherModeHTextureLOD = 1u << 16;
static const uint OtherModeHTLUTMask = 0xC000;

// Other mode L.
static const uint AlphaCompareThreshold = 1;
static const uint AlphaCompareDither = 3;
static const uint OtherModeLZSourcePrim = 1u << 2;
static const uint OtherModeLCoverageTimesAlpha = 1u << 12;
static const uint OtherModeLAlphaCoverageSelect = 1u << 13;
static const uint OtherModeLForceBlend = 1u << 14;
static const uint CoverageFull = 2;
static const uint CoverageSave = 3;

// Renderer flags.
static const uint FlagRectangle = 1u << 0;
static const uint FlagSmoothShading = 1u << 3;
static const uint FlagBilinear = 1u << 4;           // four-texel filtering instead of three
static const uint FlagTilesDiffer = 1u << 7;        // the tiles' modes are in their records only
static const uint FlagUpscale = 1u << 27;           // a rectangle samples at the target's resolution
static const uint FlagScaleLOD = 1u << 28;          // level of detail by target pixels, not native ones

uint cycleType(RenderParams rp) { return (rp.omH >> 20) & 3; }
uint textureFilter(RenderParams rp) { return (rp.omH >> 12) & 3; }
uint textureDetail(RenderParams rp) { return (rp.omH >> 17) & 3; }
uint alphaCompare(RenderParams rp) { return rp.omL & 3; }
uint coverageDestination(RenderParams rp) { return (rp.omL >> 8) & 3; }
bool otherModeH(RenderParams rp, uint bit) { return (rp.omH & bit) != 0; }
bool otherModeL(RenderParams rp, uint bit) { return (rp.omL & bit) != 0; }
bool flag(RenderParams rp, uint bit) { return (rp.flags & bit) != 0; }

// The samples of the targets: 1, 2, 4 or 8.
uint sampleCount(RenderParams rp) { return 1u << (rp.flags >> 30); }

#endif
