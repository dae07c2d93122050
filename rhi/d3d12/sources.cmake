# Sources of the Direct3D 12 backend. The pure translations and layouts build on Linux too
# (against the DirectX-Headers' own stand-ins) and are tested there; the rest needs Windows.
set(KESTRUNE_D3D12_PURE_SOURCES
  adapter_choice.cpp
  barrier_rules.cpp
  d3d12_enum_maps.cpp
  d3d12_sampler.cpp
  descriptor_run_allocator.cpp
  descriptor_set_layout.cpp
  graphics_pipeline_builder.cpp
  present_rules.cpp
  ray_tracing_records.cpp
  ray_tracing_state_object.cpp
  resource_desc.cpp
  root_signature_builder.cpp
  texture_copy_location.cpp
  texture_view_rules.cpp
  utf_conversion.cpp
)
list(TRANSFORM KESTRUNE_D3D12_PURE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

set(KESTRUNE_D3D12_WINDOWS_SOURCES
  d3d12_buffer.cpp
  d3d12_command_list.cpp
  d3d12_command_queue.cpp
  d3d12_common.cpp
  d3d12_descriptor_heap_allocator.cpp
  d3d12_descriptor_set.cpp
  d3d12_device.cpp
  d3d12_framebuffer.cpp
  d3d12_guids.cpp
  d3d12_interface.cpp
  d3d12_pipeline.cpp
  d3d12_pipeline_layout.cpp
  d3d12_pool.cpp
  d3d12_query_pool.cpp
  d3d12_raytracing_pipeline.cpp
  d3d12_swap_chain.cpp
  d3d12_texture.cpp
)
list(TRANSFORM KESTRUNE_D3D12_WINDOWS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
