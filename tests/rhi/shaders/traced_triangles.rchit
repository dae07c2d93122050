#version 460
#extension GL_EXT_ray_tracing : require

// A ray that hits a triangle takes the colour its hit group specialised this program with.

layout(constant_id = 0) const uint HitColor = 0u;

layout(location = 0) rayPayloadInEXT uint color;

void main() {
    color = HitColor;
}
