# Test sources of the Direct3D 12 backend: the pure tests run natively and again under Wine;
# the Wine tests drive the backend's objects on Wine's Direct3D 12.
set(KESTRUNE_D3D12_PURE_TEST_SOURCES
  command_rules_test.cpp
  descriptor_binding_test.cpp
  enum_maps_test.cpp
  ray_tracing_records_test.cpp
  resource_rules_test.cpp
)
list(TRANSFORM KESTRUNE_D3D12_PURE_TEST_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(KESTRUNE_D3D12_WINE_TEST_SOURCES
  device_test.cpp
  memory_test.cpp
  queue_test.cpp
  render_test.cpp
  swap_chain_test.cpp
  wine_test_device.cpp
)
list(TRANSFORM KESTRUNE_D3D12_WINE_TEST_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/wine/)
