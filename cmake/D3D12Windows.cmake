# The Direct3D 12 backend is a Windows library: it is built by mingw-w64 as an external project
# of this build (cmake/d3d12_windows), and its tests and benchmark run under Wine, whose
# Direct3D 12 runs on Vulkan (lavapipe here).
include(ExternalProject)
find_program(KESTRUNE_MINGW_CXX x86_64-w64-mingw32-g++-posix REQUIRED)
find_program(KESTRUNE_WINE wine REQUIRED)
find_program(KESTRUNE_XVFB_RUN xvfb-run REQUIRED)

set(KESTRUNE_D3D12_WINDOWS_DIR ${CMAKE_BINARY_DIR}/d3d12_windows)
ExternalProject_Add(kestrune_d3d12_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/d3d12_windows
  BINARY_DIR ${KESTRUNE_D3D12_WINDOWS_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  # Its own jobs beside the main build's: the machine is shared.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -- -j4
  # Ninja inside decides what changed.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${KESTRUNE_D3D12_WINDOWS_DIR}/d3d12_wine_tests.exe
                   ${KESTRUNE_D3D12_WINDOWS_DIR}/d3d12_wine_bench.exe)

# One Wine prefix in the build tree, made once by a fixture; the programs run without Wine's
# debug output, on lavapipe, and without the Vulkan validation layer, which reports Wine's own use
# of Vulkan rather than the backend's.
set(KESTRUNE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(KESTRUNE_WINE_ENV WINEPREFIX=${KESTRUNE_WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree=;mshtml="
    "VK_LOADER_DRIVERS_SELECT=*lvp*")
add_test(NAME d3d12_wine_prefix
  COMMAND sh -c "test -f '${KESTRUNE_WINE_PREFIX}/system.reg' || \
                 { '${KESTRUNE_WINE}' wineboot --init && wineserver -w; }")
set_tests_properties(d3d12_wine_prefix PROPERTIES
  FIXTURES_SETUP d3d12_wine LABELS d3d12 TIMEOUT 180 ENVIRONMENT "${KESTRUNE_WINE_ENV}")
add_test(NAME d3d12_wine_tests
  COMMAND ${CMAKE_COMMAND} -E env --unset=VK_INSTANCE_LAYERS ${KESTRUNE_WINE_ENV}
          ${KESTRUNE_XVFB_RUN} -a ${KESTRUNE_WINE} ${KESTRUNE_D3D12_WINDOWS_DIR}/d3d12_wine_tests.exe
  WORKING_DIRECTORY ${KESTRUNE_D3D12_WINDOWS_DIR})
set_tests_properties(d3d12_wine_tests PROPERTIES FIXTURES_REQUIRED d3d12_wine LABELS d3d12 TIMEOUT 300)
